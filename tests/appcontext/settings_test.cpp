/*
 * Exercises an application context against throwaway settings: how user and machine values are
 * chosen, which values are cached, where folders are created and what is logged on the way. A test
 * typically builds a TemporarySettings, stores values through it, and only then builds the
 * TestContext that reads them back. Where log output matters, a LoggerCapture on "appContextLR" is
 * set up before the calls, so that the exact lines can be compared or counted. The last context
 * test swaps that capture for an appender which takes the context's own locks.
 */
#include "support/loggercapture.h"
#include "support/testcontext.h"
#include "support/watchdog.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMutexLocker>

#include <functional>

using namespace testing_support;
using quillmere::common::ApplicationContextBaseLogReg;
using quillmere::common::SettingsScope;

namespace {

const QString OVERRIDE_KEY = QStringLiteral("EntryPoint//allowUserOverride");
// The context separates key levels with two slashes and the stored file with one, so this constant
// and PORT_INI_KEY name the same value from the two sides.
const QString PORT_KEY = QStringLiteral("EntryPoint//TcpIp//ServerPort");
const QString PORT_INI_KEY = QStringLiteral("EntryPoint/TcpIp/ServerPort");

// One row of the override rule: what both scopes hold before the read, and what the read must
// return and leave behind. A stored value of none means that the key is never written.
struct OverrideCase
{
    const char *name;
    bool userMayOverride;
    std::optional<QString> userValue;
    std::optional<QString> machineValue;
    bool writeBack;
    // The test passes 7 as the default, so an expected 7 means that no scope supplied a usable
    // number.
    int expected;
    std::optional<QString> userValueAfter; // none: the user scope has no value
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// OverrideCase. Without it a failure would show the struct's raw bytes.
void PrintTo(const OverrideCase &param, std::ostream *out)
{
    *out << param.name;
}

class OverrideRule : public testing::TestWithParam<OverrideCase>
{};

TEST_P(OverrideRule, ChoosesTheValueAndWritesBackOnlyWhenAsked)
{
    const OverrideCase &param = GetParam();
    TemporarySettings settings;
    // The permission is stored in the machine scope, not beside the user value that it governs.
    settings.writeMachine(QStringLiteral("EntryPoint/allowUserOverride"), param.userMayOverride ? 1 : 0);
    if (param.userValue)
        settings.writeUser(PORT_INI_KEY, *param.userValue);
    if (param.machineValue)
        settings.writeMachine(PORT_INI_KEY, *param.machineValue);
    TestContext context;

    // With the flag on, a user value of "abc" is not a number, so the machine's "5" gives 5 and is
    // written over "abc". With the flag off, a user's "3" is passed over and stays as it was.
    EXPECT_EQ(context.readOverridableInt(PORT_KEY, 7, OVERRIDE_KEY, param.writeBack), param.expected);

    // Presence is checked through the key because the text of an absent value could not be told
    // from stored empty text. The return also keeps the empty optional from being dereferenced
    // below.
    if (!param.userValueAfter) {
        EXPECT_FALSE(settings.userContains(PORT_INI_KEY));
        return;
    }
    EXPECT_EQ(settings.readUser(PORT_INI_KEY).toString(), *param.userValueAfter);
    // Only these cases have a user copy that must win. With the flag off, the second read would
    // follow the machine scope and return 99.
    if (param.userMayOverride && param.writeBack) {
        // From now on the user's copy answers, whatever the machine holds.
        settings.writeMachine(PORT_INI_KEY, 99);
        EXPECT_EQ(context.readOverridableInt(PORT_KEY, 7, OVERRIDE_KEY, param.writeBack), param.expected);
    }
}

// The names from the lambda become part of the test names, so each must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, OverrideRule,
                         testing::Values(OverrideCase{"FlagOffIgnoresTheUser", false, QStringLiteral("3"),
                                                      QStringLiteral("5"), true, 5, QStringLiteral("3")},
                                         OverrideCase{"FlagOffWithoutMachineValueGivesDefault", false,
                                                      QStringLiteral("3"), std::nullopt, true, 7, QStringLiteral("3")},
                                         OverrideCase{"FlagOnValidUserValueWins", true, QStringLiteral("3"),
                                                      QStringLiteral("5"), true, 3, QStringLiteral("3")},
                                         OverrideCase{"FlagOnNoUserValueTakesMachineAndWritesBack", true, std::nullopt,
                                                      QStringLiteral("5"), true, 5, QStringLiteral("5")},
                                         OverrideCase{"FlagOnInvalidUserValueIsReplaced", true, QStringLiteral("abc"),
                                                      QStringLiteral("5"), true, 5, QStringLiteral("5")},
                                         OverrideCase{"FlagOnNothingStoredWritesDefault", true, std::nullopt,
                                                      std::nullopt, true, 7, QStringLiteral("7")},
                                         OverrideCase{"FlagOnWithoutWriteBackWritesNothing", true, std::nullopt,
                                                      QStringLiteral("5"), false, 5, std::nullopt},
                                         OverrideCase{"FlagOnEmptyUserValueFallsBack", true, QStringLiteral(""),
                                                      QStringLiteral("9"), false, 9, QStringLiteral("")}),
                         [](const testing::TestParamInfo<OverrideCase> &info) { return std::string(info.param.name); });

TEST(OverridableString, NoValueAnywhereGivesNoneAndWritesAnEmptyText)
{
    TemporarySettings settings;
    settings.writeMachine(QStringLiteral("EntryPoint/allowUserOverride"), QStringLiteral("true"));
    TestContext context;

    // With no default and nothing stored the result stays none, yet the write-back still creates
    // the user's key.
    EXPECT_EQ(context.readOverridableString(QStringLiteral("EntryPoint//name"), std::nullopt, OVERRIDE_KEY, true),
              std::nullopt);
    EXPECT_TRUE(settings.userContains(QStringLiteral("EntryPoint/name")));
    // A null QString equals an empty one in Qt, so this comparison would pass for a missing key
    // too; the check before it is what proves that the key was written.
    EXPECT_EQ(settings.readUser(QStringLiteral("EntryPoint/name")).toString(), QString());

    // The narrow-string variant follows the same rule: the machine's text beats the default "x"
    // and is copied to the user scope, its trailing space included.
    settings.writeMachine(QStringLiteral("EntryPoint/prefix"), QStringLiteral("[ZQN] "));
    EXPECT_EQ(
        context.readOverridableAnsiString(QStringLiteral("EntryPoint//prefix"), std::string("x"), OVERRIDE_KEY, true),
        std::string("[ZQN] "));
    EXPECT_EQ(settings.readUser(QStringLiteral("EntryPoint/prefix")).toString(), QStringLiteral("[ZQN] "));
}

TEST(Settings, ScopesNeverFallBackAndBadValuesGiveTheDefault)
{
    TemporarySettings settings;
    // Stored for the user only, so that a machine read which fell back to this scope would give 1
    // instead of the default 4.
    settings.writeUser(QStringLiteral("onlyUser"), 1);
    settings.writeMachine(QStringLiteral("machineFlag"), QStringLiteral("true"));
    settings.writeMachine(QStringLiteral("empty"), QString());
    settings.writeMachine(QStringLiteral("word"), QStringLiteral("twelve"));
    TestContext context;

    EXPECT_FALSE(context.readSystemBool(QStringLiteral("onlyUser")));
    // A missing key name counts as false, like a key without a value.
    EXPECT_FALSE(context.readSystemBool(std::nullopt));
    EXPECT_TRUE(context.readSystemBool(QStringLiteral("machineFlag")));
    EXPECT_EQ(context.readIntSetting(QStringLiteral("onlyUser"), 4, SettingsScope::Machine), 4);
    EXPECT_EQ(context.readIntSetting(QStringLiteral("empty"), 4, SettingsScope::Machine), 4);
    // Text that is not a number gives the caller's default: "twelve" reads as 4, with no partial
    // result.
    EXPECT_EQ(context.readIntSetting(QStringLiteral("word"), 4, SettingsScope::Machine), 4);
    EXPECT_EQ(context.readStringSetting(QStringLiteral("empty"), QStringLiteral("d"), SettingsScope::Machine),
              QStringLiteral("d"));
    EXPECT_EQ(context.readStringSetting(QStringLiteral("empty"), std::nullopt, SettingsScope::Machine), std::nullopt);
}

TEST(Settings, KeysOutsideTheProductTreeDoNotLandInItsFile)
{
    TemporarySettings settings;
    TestContext context;
    // The value comes first and the key second. The key mixes a double slash with a single
    // backslash (escaped here), and both must act as level separators to reach
    // EntryPoint/Sub/value.
    context.writeStringSetting(QStringLiteral("a"), QStringLiteral("EntryPoint//Sub\\value"), SettingsScope::User);
    // No scope is passed; the read below shows that the value goes to the user scope.
    context.writeSetting(3, QStringLiteral("EntryPoint//level"));

    EXPECT_EQ(settings.readUser(QStringLiteral("EntryPoint/Sub/value")).toString(), QStringLiteral("a"));
    EXPECT_EQ(settings.readUser(QStringLiteral("EntryPoint/level")).toInt(), 3);
    EXPECT_FALSE(QFile::exists(settings.path("user") + QStringLiteral("/registry.ini")));
}

// The executable's folder is known only at run time, so a row that falls back to it leaves the
// expectation empty and the test fills it in.
struct InstallDirCase
{
    const char *name;
    std::optional<QString> stored;
    std::optional<QString> expected; // none: the executable's folder
};

void PrintTo(const InstallDirCase &param, std::ostream *out)
{
    *out << param.name;
}

class InstallDir : public testing::TestWithParam<InstallDirCase>
{};

TEST_P(InstallDir, EndsInASeparator)
{
    TemporarySettings settings;
    if (GetParam().stored)
        settings.writeMachine(QStringLiteral("installDir"), *GetParam().stored);
    LoggerCapture log("appContextLR");
    TestContext context;
    // The module directory comes without a closing separator, whereas the install directory must
    // have one.
    const QString moduleFolder = context.getModuleDirectory().value() + QLatin1Char('/');

    // "/opt/zqn" must come back as "/opt/zqn/", while a value that already ends in a slash must
    // not gain a second one.
    EXPECT_EQ(context.getInstallDir(), GetParam().expected.value_or(moduleFolder));
    // The comparison is on the whole line, so the spelling "executeable" has to match the logged
    // text.
    const std::string fallbackLine =
        "ERROR Reg Value installDir not found, using location of executeable " + moduleFolder.toStdString();
    EXPECT_EQ(log.count(fallbackLine), GetParam().expected ? 0 : 1);
}

// KeyNameItself covers a stored value equal to its own key name: it counts as not found and leads
// to the fallback, just like an absent value.
INSTANTIATE_TEST_SUITE_P(
    Cases, InstallDir,
    testing::Values(InstallDirCase{"Absent", std::nullopt, std::nullopt},
                    InstallDirCase{"KeyNameItself", QStringLiteral("installDir"), std::nullopt},
                    InstallDirCase{"WithoutSeparator", QStringLiteral("/opt/zqn"), QStringLiteral("/opt/zqn/")},
                    InstallDirCase{"WithSeparator", QStringLiteral("/opt/zqn/"), QStringLiteral("/opt/zqn/")}),
    [](const testing::TestParamInfo<InstallDirCase> &info) { return std::string(info.param.name); });

TEST(InstallDirCache, IsReadOnce)
{
    TemporarySettings settings;
    LoggerCapture log("appContextLR");
    TestContext context;
    // Nothing is stored yet, so this call falls back to the executable's folder and logs once. The
    // value written next would show up in the second call if the setting were read again.
    const std::optional<QString> first = context.getInstallDir();
    settings.writeMachine(QStringLiteral("installDir"), QStringLiteral("/elsewhere"));

    EXPECT_EQ(context.getInstallDir(), first);
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST(LogDirectory, IsCreatedLevelByLevel)
{
    TemporarySettings settings;
    LoggerCapture log("appContextLR");
    TestContext context;

    EXPECT_TRUE(context.createLogDirectory());
    EXPECT_TRUE(QDir(settings.path("appdata") + QStringLiteral("/Quillmere/ZQN-SCAN/Debug")).exists());
    // The whole list is compared, so parents must be created before children and nothing else may
    // be logged.
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"DEBUG Creating directory Quillmere", "DEBUG Creating directory ZQN-SCAN",
                                        "DEBUG Creating directory Debug"}));
    // The second call finds all three folders in place: it succeeds and the count stays at 3.
    EXPECT_TRUE(context.createLogDirectory());
    EXPECT_EQ(log.lines().size(), 3u);
}

TEST(LogDirectory, AFileInTheWayFails)
{
    TemporarySettings settings;
    // The first level is made beforehand, so that the failure falls on ZQN-SCAN, where a plain
    // file occupies the name of the folder.
    QDir().mkpath(settings.path("appdata") + QStringLiteral("/Quillmere"));
    QFile blocker(settings.path("appdata") + QStringLiteral("/Quillmere/ZQN-SCAN"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    LoggerCapture log("appContextLR");
    TestContext context;

    EXPECT_FALSE(context.createLogDirectory());
    EXPECT_EQ(log.count("FATAL Creating directory:ZQN-SCAN in directory " + settings.path("appdata").toStdString()
                        + "/Quillmere failed!"),
              1);
}

TEST(AppDataFolder, UnavailableIsReportedAndNotCached)
{
    TemporarySettings settings;
    // No folder can be created below a regular file, not even by root, so a path under this one
    // makes the application data folder unavailable without relying on permissions.
    QFile blocker(settings.path("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    setenv("ZQN_APPDATA_DIR", qPrintable(settings.path("blocker") + QStringLiteral("/appdata")), 1);
    LoggerCapture log("appContextLR");
    TestContext context;

    EXPECT_EQ(context.getAppDataFolder(), std::nullopt);
    EXPECT_FALSE(context.createLogDirectory());
    // One line comes from the direct call and one from createLogDirectory, which looks the folder
    // up again; a remembered failure would leave only one.
    EXPECT_EQ(log.count("ERROR SHGetFolderPath failed!"), 2);

    // The same context must now succeed, which shows that the earlier failure was not kept.
    setenv("ZQN_APPDATA_DIR", qPrintable(settings.path("appdata")), 1);
    EXPECT_EQ(context.getAppDataFolder(), settings.path("appdata"));
}

// An appender that takes both of the context's locks before it keeps an event,
// as one that reads the context's settings would.
class LockingAppender : public CapturingAppender
{
public:
    // Only a reference is kept, so the context must outlive the time this appender is attached to
    // a logger.
    explicit LockingAppender(TestContext &context)
        : m_context(context)
    {}

protected:
    void append(const log4cplus::spi::InternalLoggingEvent &event) override
    {
        // log4cplus calls this on the logging thread. If that thread still held one of these locks
        // it would wait here for itself, and the event would never be kept.
        QMutexLocker first(&m_context.getMutex());
        QMutexLocker second(&m_context.getSecondaryField());
        CapturingAppender::append(event);
    }

private:
    TestContext &m_context;
};

// One way to make a context log. The settings are passed along so that a case can spoil the
// folders before it makes the call.
struct LockedLogCase
{
    const char *name;
    std::function<void(TestContext &, const TemporarySettings &)> logSomething;
};

// The context logs after it has let go of its locks: an appender that takes
// them logs the line instead of deadlocking on the thread that logs.
TEST(ContextLogging, HappensOutsideTheContextsLocks)
{
    const std::vector<LockedLogCase> cases = {
        {"InstallDirFallback", [](TestContext &context, const TemporarySettings &) { context.getInstallDir(); }},
        {"LogDirectoryCreated", [](TestContext &context, const TemporarySettings &) { context.createLogDirectory(); }},
        {"LogDirectoryFailed",
         [](TestContext &context, const TemporarySettings &settings) {
             QDir().mkpath(settings.path("appdata") + QStringLiteral("/Quillmere"));
             // The temporary QFile closes at the end of the statement and leaves an empty file
             // where the folder should go.
             QFile(settings.path("appdata") + QStringLiteral("/Quillmere/ZQN-SCAN")).open(QIODevice::WriteOnly);
             context.createLogDirectory();
         }},
        {"AppDataFolderUnavailable",
         [](TestContext &context, const TemporarySettings &settings) {
             // The context already exists here, but it looks the variable up when the folder is
             // asked for, so the change still takes effect.
             setenv("ZQN_APPDATA_DIR", qPrintable(settings.path("none") + QStringLiteral("/appdata")), 1);
             QFile(settings.path("none")).open(QIODevice::WriteOnly);
             context.getAppDataFolder();
         }},
    };
    for (const LockedLogCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh context, since a cached install directory or an existing log
        // folder would keep the expected line from being logged.
        TemporarySettings settings;
        TestContext context;
        log4cplus::Logger logger = log4cplus::Logger::getInstance("appContextLR");
        // Folder creation is logged at DEBUG, which a higher level on this logger would drop
        // before it reached the appender.
        logger.setLogLevel(log4cplus::TRACE_LOG_LEVEL);
        // This pointer holds its own reference, so the captured events can still be read after the
        // logger has let go of the appender.
        log4cplus::helpers::SharedObjectPtr<LockingAppender> appender(new LockingAppender(context));
        logger.addAppender(log4cplus::SharedAppenderPtr(appender.get()));
        {
            const Watchdog watchdog;
            c.logSomething(context, settings);
        }
        // The logger outlives this loop, so the appender must be detached before the context it
        // refers to is destroyed at the end of the pass.
        logger.removeAppender(log4cplus::SharedAppenderPtr(appender.get()));
        // Without an event the locks were never tried, and the case would pass without having
        // tested anything.
        EXPECT_FALSE(appender->events().empty()) << "nothing was logged";
    }
}

TEST(PropertiesFileName, ReplacesTheFirstKnownExtensionOfTheFileName)
{
    // Case is ignored when matching but kept in the name. Whatever follows the extension is
    // dropped, so lib.dll.old becomes lib.properties, while the ".exe" in the folder tools.exe.d
    // does not count.
    const std::pair<const char *, std::optional<QString>> cases[] = {
        {"/opt/zqn/zqnrelay.exe", QStringLiteral("/opt/zqn/zqnrelay.properties")},
        {"/opt/zqn/ZQNRELAY.EXE", QStringLiteral("/opt/zqn/ZQNRELAY.properties")},
        {"/opt/zqn/source.ds", QStringLiteral("/opt/zqn/source.properties")},
        {"/opt/zqn/lib.dll.old", QStringLiteral("/opt/zqn/lib.properties")},
        {"/opt/tools.exe.d/zqnrelay", std::nullopt},
        {"/opt/zqn/zqnrelay", std::nullopt},
    };
    for (const auto &[path, expected] : cases)
        EXPECT_EQ(ApplicationContextBaseLogReg::propertiesFileNameFor(QString::fromLatin1(path)), expected) << path;
}

} // namespace
