/*
 * Runs the program zqnaddinreg as a child process on temporary settings and checks its exit code,
 * its error texts and the add-in paths it leaves. A case puts the install folder into the machine
 * settings, the fixture starts the program, and the paths are read back from the user settings.
 * Two separate tests follow: one runs the program without a display, the other checks that
 * RegistryKey keeps value types and finds a key written with another spelling.
 */
#include "appcontext/registrykey.h"
#include "support/relayharness.h"
#include "support/testcontext.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>

#include <optional>

using platform::SettingsScope;
using quillmere::common::RegistryKey;
using quillmere::common::RegistryValue;
using testing_support::TemporarySettings;

namespace {

// The tests count these texts in the program's output, so they must match what it prints character
// for character.
const QString RETRIEVAL_ERROR = QStringLiteral("Error retrieving ZQN Scan installation directory!");
const QString UPDATE_ERROR = QStringLiteral("Error updating ZQN Scan Remote Desktop Client Add-on configuration!");
// The final separator matters: the subkey's name is appended to it directly.
const QString ADDINS = QStringLiteral("Software\\Microsoft\\Terminal Server Client\\Default\\AddIns\\");

// One run's input and everything expected of it. An empty optional means the value is absent, both
// for the folder put in and for the names read back, which is different from a value holding an
// empty string.
struct RegistrationCase
{
    const char *name;
    std::optional<RegistryValue> installDir;
    const char *wow64; // ZQN_WOW64_PROCESS
    std::optional<QString> name32; // the "Name" written under ZQNSCAN; none: nothing
    std::optional<QString> name64; // under ZQNSCAN64
    int retrievalErrors;
    int updateErrors;
    bool userHiveBlocked = false;
};

// GoogleTest finds this function by argument-dependent lookup, so it must stay in the namespace of
// RegistrationCase. Without it a failure would print the bytes of the structure instead of the
// case's name.
void PrintTo(const RegistrationCase &param, std::ostream *out)
{
    *out << param.name;
}

RegistryValue text(const QString &folder)
{
    return {RegistryValue::String, folder};
}

// A folder of `length` characters, without a final separator.
QString folderOfLength(int length)
{
    // The leading slash counts towards the length: 1008 gives the slash and 1007 letters.
    return QLatin1Char('/') + QString(length - 1, QLatin1Char('f'));
}

std::optional<QString> addInName(const char *subkey)
{
    const RegistryKey key(SettingsScope::User, ADDINS + QLatin1String(subkey));
    const std::optional<RegistryValue> value = key.value(QStringLiteral("Name"));
    if (!value)
        return std::nullopt;
    // A wrong type is reported without stopping, since the fatal ASSERT macros can't be used in a
    // function that returns a value.
    EXPECT_EQ(value->type, RegistryValue::String);
    return value->data;
}

class AddInRegistration : public testing::TestWithParam<RegistrationCase>
{
protected:
    // Runs zqnaddinreg; its exit code, which must always be 0.
    int run(const RegistrationCase &param)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ZQN_WOW64_PROCESS"), QLatin1String(param.wow64));
        // Set for every case, so that the two folders written with %ZQN_TEST_INSTALL_ROOT% differ
        // only in their value type: the expandable one becomes /opt/quillmere/zqn/, the plain one
        // keeps its percent signs.
        environment.insert(QStringLiteral("ZQN_TEST_INSTALL_ROOT"), QStringLiteral("/opt/quillmere"));
        ChildProcess registration(buildProgram(QStringLiteral("zqnaddinreg")), {}, environment);
        EXPECT_TRUE(registration.started());
        const int exitCode = registration.waitForExit();
        // Taken after the exit, so that the counts cover what the program printed up to its end.
        m_output = registration.output();
        return exitCode;
    }

    TemporarySettings m_settings;
    QString m_output;
};

TEST_P(AddInRegistration, WritesTheAddInPathsAndReportsEveryFailureWithExitCodeZero)
{
    const RegistrationCase &param = GetParam();
    // Without a folder nothing is stored at all, which is how the missing value differs from the
    // empty one.
    if (param.installDir)
        RegistryKey(SettingsScope::Machine, QStringLiteral("SOFTWARE\\Quillmere\\ZQN-SCAN"))
            .setValue(QStringLiteral("installDir"), *param.installDir);
    if (param.userHiveBlocked) {
        // A plain file takes the place of the folder that would hold the user's registry.ini, so
        // no write there can succeed. It stays on disk after the object is closed at the end of
        // the block.
        QFile blocker(m_settings.path("user"));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }

    // A second run rewrites the same values.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(run(param), 0);
        EXPECT_EQ(m_output.count(RETRIEVAL_ERROR), param.retrievalErrors) << m_output.toStdString();
        EXPECT_EQ(m_output.count(UPDATE_ERROR), param.updateErrors) << m_output.toStdString();
        EXPECT_EQ(addInName("ZQNSCAN"), param.name32);
        EXPECT_EQ(addInName("ZQNSCAN64"), param.name64);
    }
    // When no name is expected, the failure must not leave even an empty settings file behind.
    if (!param.name32 && !param.name64) {
        EXPECT_FALSE(QFile::exists(m_settings.path("user") + QStringLiteral("/registry.ini")));
    }
}

const QString CHANNEL = QStringLiteral("/opt/zqn/zqnchannel.dll");
const QString CHANNEL64 = QStringLiteral("/opt/zqn/zqnchannel64.dll");

// The length cases sit on both sides of the limits. A folder of 1024 characters already fails to
// be retrieved, while one of 1023 is read but leaves no room for either file name, hence two
// update errors. With 1008, "/zqnchannel.dll" adds 15 and gives 1023, which is written;
// "/zqnchannel64.dll" adds 17 and gives 1025, which is refused, hence one error. A missing
// separator is added in the folder's own style, and only the Wow64 value "1" brings the second
// add-in.
INSTANTIATE_TEST_SUITE_P(
    Cases, AddInRegistration,
    testing::Values(
        RegistrationCase{"InstallFolderMissing", std::nullopt, "1", std::nullopt, std::nullopt, 1, 0},
        RegistrationCase{"InstallFolderStoredAsDword", RegistryValue{RegistryValue::Dword, QStringLiteral("5")}, "1",
                         std::nullopt, std::nullopt, 1, 0},
        RegistrationCase{"InstallFolderEmpty", text(QString()), "1", std::nullopt, std::nullopt, 1, 0},
        RegistrationCase{"InstallFolderTooLongForItsBuffer", text(folderOfLength(1024)), "1", std::nullopt,
                         std::nullopt, 1, 0},
        RegistrationCase{"PathsTooLongAreNeverWrittenCut", text(folderOfLength(1023)), "1", std::nullopt, std::nullopt,
                         0, 2},
        RegistrationCase{"PathAtItsLimitIsWritten", text(folderOfLength(1008)), "1",
                         folderOfLength(1008) + QStringLiteral("/zqnchannel.dll"), std::nullopt, 0, 1},
        RegistrationCase{"FolderWithFinalSeparator", text(QStringLiteral("/opt/zqn/")), "0", CHANNEL, std::nullopt, 0,
                         0},
        RegistrationCase{"FolderWithoutFinalSeparator", text(QStringLiteral("/opt/zqn")), "0", CHANNEL, std::nullopt, 0,
                         0},
        RegistrationCase{"FolderWithDoubledSeparator", text(QStringLiteral("/opt/zqn//")), "0", CHANNEL, std::nullopt,
                         0, 0},
        RegistrationCase{"FolderWithBackslashes", text(QStringLiteral("C:\\Program Files\\ZQN\\")), "1",
                         QStringLiteral("C:\\Program Files\\ZQN\\zqnchannel.dll"),
                         QStringLiteral("C:\\Program Files\\ZQN\\zqnchannel64.dll"), 0, 0},
        RegistrationCase{"FolderWithBackslashesWithoutFinalOne", text(QStringLiteral("C:\\ZQN")), "0",
                         QStringLiteral("C:\\ZQN\\zqnchannel.dll"), std::nullopt, 0, 0},
        RegistrationCase{"ExpandableFolderIsExpanded",
                         RegistryValue{RegistryValue::ExpandString, QStringLiteral("%ZQN_TEST_INSTALL_ROOT%/zqn/")},
                         "1", QStringLiteral("/opt/quillmere/zqn/zqnchannel.dll"),
                         QStringLiteral("/opt/quillmere/zqn/zqnchannel64.dll"), 0, 0},
        RegistrationCase{"PlainFolderIsTakenAsWritten", text(QStringLiteral("%ZQN_TEST_INSTALL_ROOT%/zqn/")), "0",
                         QStringLiteral("%ZQN_TEST_INSTALL_ROOT%/zqn/zqnchannel.dll"), std::nullopt, 0, 0},
        RegistrationCase{"Wow64FunctionAbsent", text(QStringLiteral("/opt/zqn/")), "absent", CHANNEL, std::nullopt, 0,
                         0},
        RegistrationCase{"Wow64QueryFails", text(QStringLiteral("/opt/zqn/")), "failed", CHANNEL, std::nullopt, 0, 0},
        RegistrationCase{"NotUnderWow64", text(QStringLiteral("/opt/zqn/")), "0", CHANNEL, std::nullopt, 0, 0},
        RegistrationCase{"UnderWow64BothAddIns", text(QStringLiteral("/opt/zqn/")), "1", CHANNEL, CHANNEL64, 0, 0},
        RegistrationCase{"UnwritableUserHiveStillTriesThe64BitAddIn", text(QStringLiteral("/opt/zqn/")), "1",
                         std::nullopt, std::nullopt, 0, 2, true}),
    [](const testing::TestParamInfo<RegistrationCase> &info) { return std::string(info.param.name); });

// As a user runs it where there is no display, with message boxes allowed:
// the boxes cannot show, and their texts come on standard error.
TEST(AddInRegistrationWithoutDisplay, ReportsEveryFailureOnStandardErrorWithExitCodeZero)
{
    TemporarySettings settings;
    RegistryKey(SettingsScope::Machine, QStringLiteral("SOFTWARE\\Quillmere\\ZQN-SCAN"))
        .setValue(QStringLiteral("installDir"), text(QStringLiteral("/opt/zqn/")));
    // Blocks the user settings as in the cases above, so that both add-ins fail and there are two
    // errors to report.
    QFile blocker(settings.path("user"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    QProcessEnvironment environment = withoutDisplay(QProcessEnvironment::systemEnvironment());
    environment.remove(QStringLiteral("ZQN_NO_MESSAGEBOX"));
    environment.insert(QStringLiteral("ZQN_WOW64_PROCESS"), QStringLiteral("1"));

    ChildProcess registration(buildProgram(QStringLiteral("zqnaddinreg")), {}, environment);
    EXPECT_EQ(registration.waitForExit(), 0);
    const QString line = QStringLiteral("Quillmere ZQN Scan Setup: ") + UPDATE_ERROR + QLatin1Char('\n');
    // The whole output is compared, not just searched: one line for each of the two add-ins and
    // nothing else.
    EXPECT_EQ(registration.output(), line + line);
}

TEST(RegistryKey, KeepsTheTypeOfEveryValueAndFindsTheProductTreeWhateverItsCase)
{
    TemporarySettings settings;
    RegistryKey written(SettingsScope::Machine, QStringLiteral("Software\\Quillmere\\ZQN-SCAN\\EndPoint"));
    // The commas and quotes are characters that the INI format treats specially, so they must be
    // escaped on writing to come back unchanged.
    const RegistryValue values[] = {
        {RegistryValue::String, QStringLiteral("a, \"b\"")},
        {RegistryValue::ExpandString, QStringLiteral("%HOME%/x, y")},
        {RegistryValue::Dword, QStringLiteral("59001")},
    };
    // Each value is named after the number of its type, so the three don't overwrite one another.
    // The string's is 1, which is why the last check reads EndPoint/1.
    for (const RegistryValue &value : values)
        ASSERT_TRUE(written.setValue(QString::number(value.type), value));

    // The same key with other letter case, a doubled slash and mixed separators; it must lead to
    // the values written above.
    const RegistryKey read(SettingsScope::Machine, QStringLiteral("SOFTWARE//quillmere\\zqn-scan\\EndPoint"));
    for (const RegistryValue &value : values) {
        const std::optional<RegistryValue> found = read.value(QString::number(value.type));
        // Must be fatal, as the next lines dereference the optional.
        ASSERT_TRUE(found);
        EXPECT_EQ(found->type, value.type);
        EXPECT_EQ(found->data, value.data);
    }
    EXPECT_FALSE(read.value(QStringLiteral("absent")));
    // A string is what every program's settings read.
    EXPECT_EQ(QSettings(settings.productFile("machine"), QSettings::IniFormat).value(QStringLiteral("EndPoint/1")),
              QVariant(QStringLiteral("a, \"b\"")));
}

} // namespace
