/*
 * Drives the logging configuration from stored settings to the appenders on the root logger, and
 * back again through saving and loading. Each test writes settings into a temporary store, creates
 * a TestContext, adds its own records if needed and then calls initLogging() or
 * loadLoggingConfiguration(), so settings and extras must be in place before that call. The root
 * logger belongs to the whole process, so results are read from it directly, or from the capturing
 * appender created last.
 */
#include "appcontext/appenderinfostore.h"
#include "support/capturingappender.h"
#include "support/loggercapture.h"
#include "support/testcontext.h"
#include "support/watchdog.h"
#include "utilities/loglevels.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <log4cplus/consoleappender.h>
#include <log4cplus/loggingmacros.h>

#include <atomic>
#include <thread>

using namespace testing_support;
using quillmere::logging::AppenderKind;
using testing::MatchesRegex;

namespace {

const QString CAPTURING_CLASS = QString::fromLatin1(CAPTURING_APPENDER_CLASS);

class LoggingConfiguration : public testing::Test
{
protected:
    void SetUp() override { registerCapturingAppender(); }

    // An enabled record of the capturing class, supplied as the program's own.
    void addCapturingExtra(TestContext &context, const char *pattern = "%p %m")
    {
        auto record = std::make_unique<AppenderInfo>();
        record->setAppenderName(CAPTURING_CLASS);
        record->setLayout(QStringLiteral("log4cplus::PatternLayout"));
        record->setConversationPattern(QString::fromLatin1(pattern));
        record->setEnabled(true);
        // The context takes ownership of the record. This has to happen before initLogging(),
        // which builds the appenders.
        context.extras.push_back(std::move(record));
    }

    QString standardLogFile() const
    {
        return m_settings.path("appdata") + QStringLiteral("/Quillmere/ZQN-SCAN/Debug/zqnTest.log");
    }

    static log4cplus::SharedAppenderPtrList rootAppenders() { return log4cplus::Logger::getRoot().getAllAppenders(); }

    // As a member of the fixture it is built before the body of a test and destroyed after it, so
    // it outlives each TestContext created there.
    TemporarySettings m_settings;
};

TEST_F(LoggingConfiguration, EmptyRegistryGivesTheStandardRecordsAndOnlyTheProgramsOwnAppenders)
{
    // Must exist before initLogging(), because the message counted below is logged during that
    // call.
    LoggerCapture rootLog(nullptr);
    TestContext context;
    addCapturingExtra(context);
    context.initLogging();

    EXPECT_EQ(rootLog.count("INFO Logging configuration not found in registry, using standard configuration!"), 1);
    for (AppenderKind kind : quillmere::logging::ALL_APPENDER_KINDS) {
        const AppenderInfo &record = context.getAppenderInfo(kind);
        // All standard records start switched off, which is why the extra record alone ends up on
        // the root logger.
        EXPECT_FALSE(record.isEnabled());
        EXPECT_EQ(record.getAppenderName(), QString::fromLatin1(quillmere::logging::traitsOf(kind).className));
        EXPECT_EQ(record.getLayout(), QStringLiteral("log4cplus::PatternLayout"));
        EXPECT_EQ(record.getConversationPattern(),
                  QString::fromLatin1(kind == AppenderKind::Win32Debug
                                          ? quillmere::logging::DEBUG_OUTPUT_CONVERSION_PATTERN
                                          : quillmere::logging::STANDARD_CONVERSION_PATTERN));
        // Only kinds that write to a file carry a file name; the others are not checked for one.
        if (quillmere::logging::traitsOf(kind).hasFileName) {
            EXPECT_EQ(record.getFileName(), standardLogFile());
        }
    }
    // With no configuration stored at all the schedule is 2, daily. A stored record that merely
    // lacks the value gets 3 instead, as MissingStoredValuesTakeTheirDefaults shows.
    EXPECT_EQ(context.getAppenderInfo(AppenderKind::DailyRollingFile).getSchedule(), 2);
    EXPECT_EQ(context.storedExtras, QStringList{CAPTURING_CLASS});
    ASSERT_EQ(rootAppenders().size(), 1u);
    // Compares addresses: the appender on the root logger must be the very object the factory
    // made, not just one of the same class.
    EXPECT_EQ(rootAppenders().front().get(), CapturingAppenderFactory::lastCreated().get());
    EXPECT_EQ(log4cplus::Logger::getRoot().getLogLevel(), log4cplus::INFO_LOG_LEVEL);
}

TEST_F(LoggingConfiguration, ConsoleSwitchedOnAloneUsesTheLongPattern)
{
    // A single stored value is enough to switch the console on; its layout and pattern are not
    // stored and come from the defaults.
    m_settings.writeUser(QStringLiteral("EntryPoint/Logging/console/enabled"), 1);
    TestContext context;
    context.initLogging();
    ASSERT_EQ(rootAppenders().size(), 1u);

    testing::internal::CaptureStdout();
    LOG4CPLUS_WARN(log4cplus::Logger::getInstance("console"), "hello");
    // The empty NDC fills 15 blanks between the brackets. "console" has 7 letters and gets 8
    // blanks to reach 15, followed by the separating blank, and WARN is padded to 5.
    EXPECT_THAT(testing::internal::GetCapturedStdout(),
                MatchesRegex("[0-9]{4}\\.[0-9]{2}\\.[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} "
                             "\\[ {15}\\] console {8} WARN  - hello\n"));
}

TEST_F(LoggingConfiguration, MissingStoredValuesTakeTheirDefaults)
{
    // A daily rolling file stored without "schedule" rolls twice a day; a file
    // stored without "filename" writes to the program's standard log.
    m_settings.writeUser(QStringLiteral("EntryPoint/Logging/dailyrollingfile/enabled"), 0);
    // Any stored value makes the record count as configured, and the values that are missing are
    // filled in one by one.
    m_settings.writeUser(QStringLiteral("EntryPoint/Logging/file/layout"), QStringLiteral("log4cplus::SimpleLayout"));
    TestContext context;
    const AppenderInfoList list = context.loadLoggingConfiguration();

    // The position of a standard record in the list equals the number of its AppenderKind, so the
    // enum value serves as the index.
    const AppenderInfo &daily = *list[static_cast<int>(AppenderKind::DailyRollingFile)];
    EXPECT_EQ(daily.getSchedule(), 3);
    EXPECT_EQ(daily.getMaxBackupIndex(), 1);
    const AppenderInfo &file = *list[static_cast<int>(AppenderKind::File)];
    EXPECT_EQ(file.getLayout(), QStringLiteral("log4cplus::SimpleLayout"));
    EXPECT_EQ(file.getFileName(), standardLogFile());
    EXPECT_EQ(file.getConversationPattern(), QString::fromLatin1(quillmere::logging::STANDARD_CONVERSION_PATTERN));
}

TEST_F(LoggingConfiguration, EveryKindSurvivesASaveAndLoad)
{
    TestContext context;
    AppenderInfoList saved = context.loadLoggingConfiguration();
    // Numbers the records from 1, so that each gets values of its own and a record loaded into the
    // wrong place is noticed.
    int n = 0;
    for (auto &record : saved) {
        ++n;
        record->setLayout(n == 3 ? QStringLiteral("log4cplus::SimpleLayout")
                                 : QStringLiteral("log4cplus::PatternLayout"));
        record->setConversationPattern(QStringLiteral("%m %d") + QString::number(n));
        record->setFileName(QStringLiteral("/logs/f%1.log").arg(n));
        record->setMaxFileSize(1000 + n);
        record->setMaxBackupIndex(n);
        // The remainder keeps the schedule within 0 to 5, the range that has names.
        record->setSchedule(n % 6);
        record->setEnabled(n % 2 == 1);
    }
    auto extra = std::make_unique<AppenderInfo>();
    extra->setAppenderName(QStringLiteral("log4cplus::UIAppender"));
    // Appended behind the standard records, so the indexes by AppenderKind used below stay valid.
    saved.push_back(std::move(extra));
    context.saveLoggingConfiguration(saved, 5000, QStringLiteral("dsWorker"));

    // An extra record is handed to the context together with the entry it was saved under, here
    // "dsWorker". It does not come back in the loaded list, which holds 5 records.
    EXPECT_EQ(context.savedExtras, QStringList{QStringLiteral("log4cplus::UIAppender@dsWorker")});
    EXPECT_EQ(m_settings.readUser(QStringLiteral("dsWorker/Logging/logLevel")).toInt(), 5000);
    EXPECT_FALSE(m_settings.userContains(QStringLiteral("dsWorker/Logging/file/conversationPattern")));

    const AppenderInfoList loaded = context.loadLoggingConfiguration(QStringLiteral("dsWorker"));
    ASSERT_EQ(loaded.size(), 5u);
    for (AppenderKind kind : quillmere::logging::ALL_APPENDER_KINDS) {
        const auto &traits = quillmere::logging::traitsOf(kind);
        const AppenderInfo &before = *saved[static_cast<int>(kind)];
        const AppenderInfo &after = *loaded[static_cast<int>(kind)];
        SCOPED_TRACE(traits.subKey);
        EXPECT_EQ(after.getAppenderName(), before.getAppenderName());
        EXPECT_EQ(after.getLayout(), before.getLayout());
        EXPECT_EQ(after.isEnabled(), before.isEnabled());
        // The pattern of the file record was not stored, as checked above, so loading gives it a
        // default that differs from the one set here.
        if (kind != AppenderKind::File) {
            EXPECT_EQ(after.getConversationPattern(), before.getConversationPattern());
        }
        // A field is compared only if its kind stores it. The loop above sets every field on every
        // record, so the others may rightly come back different.
        if (traits.hasFileName) {
            EXPECT_EQ(after.getFileName(), before.getFileName());
        }
        if (traits.hasMaxFileSize) {
            EXPECT_EQ(after.getMaxFileSize(), before.getMaxFileSize());
        }
        if (traits.hasMaxBackupIndex) {
            EXPECT_EQ(after.getMaxBackupIndex(), before.getMaxBackupIndex());
        }
        if (traits.hasSchedule) {
            EXPECT_EQ(after.getSchedule(), before.getSchedule());
        }
    }
}

TEST_F(LoggingConfiguration, StoredLevelRulesTheRootLogger)
{
    // A level lets through events at or above it. INFO is 20000 and the packet level 5000, so
    // 60000 drops both lines, 5000 keeps both and 20000 keeps only the INFO line.
    const std::pair<int, std::vector<std::string>> cases[] = {
        {60000, {}},
        {5000, {"PKDBG packet", "INFO info"}},
        {20000, {"INFO info"}},
    };
    for (const auto &[level, lines] : cases) {
        SCOPED_TRACE(level);
        m_settings.writeUser(QStringLiteral("EntryPoint/Logging/logLevel"), level);
        TestContext context;
        addCapturingExtra(context);
        context.initLogging();
        log4cplus::Logger logger = log4cplus::Logger::getInstance("levels");
        logger.log(quillmere::logging::PKDBG_LOG_LEVEL, "packet");
        LOG4CPLUS_INFO(logger, "info");

        EXPECT_EQ(context.getLogLevel(), level);
        // Each round builds a new capturing appender, so the lines of earlier rounds are not
        // counted again.
        EXPECT_EQ(CapturingAppenderFactory::lastCreated()->lines(), lines);
    }
}

TEST_F(LoggingConfiguration, AnAppenderThatCannotBeBuiltIsLeftOutAndTheOthersStay)
{
    TestContext context;
    auto broken = std::make_unique<AppenderInfo>();
    broken->setAppenderName(QStringLiteral("log4cplus::UIAppender"));
    broken->setEnabled(true);
    // The broken record goes in ahead of the good one, so the test would fail if building stopped
    // at the first error.
    context.extras.push_back(std::move(broken));
    addCapturingExtra(context);
    testing::internal::CaptureStderr();
    context.initLogging();

    EXPECT_THAT(testing::internal::GetCapturedStderr(),
                testing::HasSubstr("Cannot find AppenderFactory: log4cplus::UIAppender"));
    ASSERT_EQ(rootAppenders().size(), 1u);
    EXPECT_EQ(rootAppenders().front().get(), CapturingAppenderFactory::lastCreated().get());
}

TEST_F(LoggingConfiguration, DataSourceFilesAlwaysWriteToTheDataSourceLog)
{
    // A stored file name that must not win: the data source ignores it and uses its own log.
    m_settings.writeUser(QStringLiteral("dataSource/Logging/file/filename"), QStringLiteral("/elsewhere/other.log"));
    m_settings.writeUser(QStringLiteral("dataSource/Logging/console/enabled"), 1);
    TestContext context;
    AppenderInfoList list = context.loadLoggingConfiguration(QStringLiteral("dataSource"));
    auto network = std::make_unique<AppenderInfo>();
    network->setAppenderName(QStringLiteral("log4cplus::NetworkAppender"));
    network->setEnabled(true);
    list.push_back(std::move(network));
    auto ui = std::make_unique<AppenderInfo>();
    ui->setAppenderName(QStringLiteral("log4cplus::UIAppender"));
    // Left disabled on purpose, unlike the network record, to show that the two are treated
    // differently.
    list.push_back(std::move(ui));
    context.setupDataSourceLogging(list);

    const QString dataSourceLog =
        m_settings.path("appdata") + QStringLiteral("/Quillmere/ZQN-SCAN/Debug/zqnScanDS.log");
    // The result is dereferenced at once, so these records must be found even though the test
    // enables none of them.
    for (const char *className :
         {"log4cplus::FileAppender", "log4cplus::RollingFileAppender", "log4cplus::DailyRollingFileAppender"})
        EXPECT_EQ(context.getDataSourceAppenderInfo(QString::fromLatin1(className))->getFileName(), dataSourceLog);
    EXPECT_TRUE(context.getDataSourceAppenderInfo(QStringLiteral("log4cplus::ConsoleAppender"))->isEnabled());
    // The lookup by class name ignores case.
    EXPECT_TRUE(context.getDataSourceAppenderInfo(QStringLiteral("LOG4CPLUS::NETWORKAPPENDER"))->isEnabled());
    // An extra record that is not enabled is not kept, and asking for it gives a null pointer.
    EXPECT_EQ(context.getDataSourceAppenderInfo(QStringLiteral("log4cplus::UIAppender")), nullptr);
}

TEST_F(LoggingConfiguration, ReconfiguringWhileOtherThreadsLogNeverDeadlocks)
{
    m_settings.writeUser(QStringLiteral("EntryPoint/Logging/win32debug/enabled"), 1);
    m_settings.writeUser(QStringLiteral("EntryPoint/Logging/file/enabled"), 1);
    TestContext context;
    addCapturingExtra(context);
    context.initLogging();
    // The debugger appender writes to standard error, so without the capture the lines of four
    // threads would flood the test output.
    testing::internal::CaptureStderr();

    {
        const Watchdog watchdog;
        // Declared before the threads that refer to it, so it is still there while they run.
        std::atomic<bool> stop{false};
        std::vector<std::thread> loggers;
        for (int t = 0; t < 4; ++t) {
            // The number is captured by value because the loop goes on changing it; the flag is
            // captured by reference because all threads must see it change.
            loggers.emplace_back([&stop, t] {
                log4cplus::Logger logger = log4cplus::Logger::getInstance("thread" + std::to_string(t));
                while (!stop)
                    LOG4CPLUS_INFO(logger, "line");
            });
        }
        for (int round = 0; round < 40; ++round)
            context.initLogging();
        // Must come before the joins, as the threads log until they see it.
        stop = true;
        for (std::thread &logger : loggers)
            logger.join();
    }
    // Ends the capture and throws the text away.
    testing::internal::GetCapturedStderr();
    // The debugger, the file and the extra appender. After 41 calls of initLogging() there are
    // still 3, so each call replaces the appenders instead of adding to them.
    EXPECT_EQ(rootAppenders().size(), 3u);
}

} // namespace
