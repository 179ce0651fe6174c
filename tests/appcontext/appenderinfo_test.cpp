/*
 * Builds appender records, turns them into live log4cplus appenders through createAppender(), and
 * checks what comes out: the properties a factory receives, the layout in use, the diagnostics on
 * failure and the copying of records. Many tests name a capturing class in the record and then
 * inspect the newest appender through CapturingAppenderFactory::lastCreated(), so they must read
 * it before another one is created. Loggers and the factory registry are shared by the whole
 * process, which is why the fixture guards its registration and some tests detach their appenders.
 */
#include "appcontext/appenderinfo.h"
#include "appcontext/loggingextensions.h"
#include "support/capturingappender.h"
#include "support/watchdog.h"
#include "utilities/loglevels.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include <stdexcept>

using namespace testing_support;
using quillmere::logging::AppenderInfo;
using testing::HasSubstr;

namespace {

// Factories that fail in the two ways a factory can.
class FailingFactory : public log4cplus::spi::AppenderFactory
{
public:
    explicit FailingFactory(log4cplus::tstring name, bool throws)
        : m_name(std::move(name))
        , m_throws(throws)
    {}
    log4cplus::SharedAppenderPtr createObject(const log4cplus::helpers::Properties &) override
    {
        // The flag picks the failure: an exception, whose text should reach the diagnostics, or an
        // empty pointer returned without any explanation.
        if (m_throws)
            throw std::runtime_error("disk on fire");
        return log4cplus::SharedAppenderPtr();
    }
    // The registry files a factory under this name, so one class can be registered twice with
    // different behaviour.
    const log4cplus::tstring &getTypeName() const override { return m_name; }

private:
    log4cplus::tstring m_name;
    bool m_throws;
};

class AppenderInfoTest : public testing::Test
{
protected:
    void SetUp() override
    {
        quillmere::logging::registerLoggingExtensions();
        registerCapturingAppender();
        static std::once_flag once;
        // SetUp runs before each test, but the registry lasts as long as the process, so these two
        // factories are added just once.
        std::call_once(once, [] {
            auto &registry = log4cplus::spi::getAppenderFactoryRegistry();
            registry.put(std::make_unique<FailingFactory>("test::ThrowingAppender", true));
            registry.put(std::make_unique<FailingFactory>("test::NullAppender", false));
        });
    }

    // Returns the record it was given, so that a setter can be chained onto the call.
    static AppenderInfo &capturingRecord(AppenderInfo &record)
    {
        record.setAppenderName(QString::fromLatin1(CAPTURING_APPENDER_CLASS));
        return record;
    }

    // What a record's appender makes of one INFO line "hello" of logger "L".
    static std::string formatted(const AppenderInfo &record)
    {
        log4cplus::SharedAppenderPtr appender = record.createAppender();
        EXPECT_TRUE(appender);
        // A function that returns a value cannot use ASSERT_TRUE, so the failure is recorded above
        // and the empty pointer is turned away here before it is attached.
        if (!appender)
            return {};
        log4cplus::Logger logger = log4cplus::Logger::getInstance("L");
        // Keeps the line away from the appenders of the root logger, so only the appender under
        // test handles it.
        logger.setAdditivity(false);
        logger.addAppender(appender);
        LOG4CPLUS_INFO(logger, "hello");
        // Logger "L" is the same object in every call; an appender left on it would also receive
        // the lines of later cases.
        logger.removeAllAppenders();
        const auto lines = CapturingAppenderFactory::lastCreated()->lines();
        // An appender that captured nothing yields an empty string, which the caller's matcher can
        // report, while back() on an empty vector would be undefined.
        return lines.empty() ? std::string() : lines.back();
    }
};

// One row of the property table: the values set on a record, then the texts its factory should be
// given.
struct PropertyCase
{
    const char *name;
    std::optional<QString> fileName;
    qint32 maxFileSize;
    qint32 schedule;
    const char *file; // nullptr: no "File" property
    const char *scheduleName; // nullptr: no "Schedule" property
};

// GoogleTest finds this overload by argument type and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const PropertyCase &param, std::ostream *out)
{
    *out << param.name;
}

class AppenderProperties : public AppenderInfoTest, public testing::WithParamInterface<PropertyCase>
{};

TEST_P(AppenderProperties, ReachTheFactory)
{
    const PropertyCase &param = GetParam();
    AppenderInfo record;
    capturingRecord(record).setFileName(param.fileName);
    record.setMaxFileSize(param.maxFileSize);
    record.setSchedule(param.schedule);
    // Stops the test on failure, since lastCreated() would then not belong to this record.
    ASSERT_TRUE(record.createAppender());

    const log4cplus::helpers::Properties properties = CapturingAppenderFactory::lastCreated()->properties;
    EXPECT_EQ(properties.getProperty("Append"), "true");
    EXPECT_EQ(properties.getProperty("ImmediateFlush"), "true");
    EXPECT_EQ(properties.getProperty("MaxFileSize"), std::to_string(param.maxFileSize));
    // The test never sets a backup count, so this is the default of a fresh record.
    EXPECT_EQ(properties.getProperty("MaxBackupIndex"), "1");
    // getProperty() gives an empty string for a missing key, so the value alone cannot tell
    // "absent" from "empty"; exists() settles which it is. The same holds for "Schedule" below.
    EXPECT_EQ(properties.exists("File"), param.file != nullptr);
    EXPECT_EQ(properties.getProperty("File"), param.file ? param.file : "");
    EXPECT_EQ(properties.exists("Schedule"), param.scheduleName != nullptr);
    EXPECT_EQ(properties.getProperty("Schedule"), param.scheduleName ? param.scheduleName : "");
}

// Schedules 0 to 5 stand for MONTHLY, WEEKLY, DAILY, TWICE_DAILY, HOURLY and MINUTELY in that
// order. The values 7 and -1 lie on either side of that range and must leave the property out
// altogether. The names become part of the test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppenderProperties,
    testing::Values(PropertyCase{"FileAndSmallRollingSize", QStringLiteral("/tmp/x.log"), 2048, 1, "/tmp/x.log",
                                 "WEEKLY"},
                    PropertyCase{"NoFile", std::nullopt, 10485760, 0, nullptr, "MONTHLY"},
                    PropertyCase{"Daily", std::nullopt, 10485760, 2, nullptr, "DAILY"},
                    PropertyCase{"TwiceDaily", std::nullopt, 10485760, 3, nullptr, "TWICE_DAILY"},
                    PropertyCase{"Hourly", std::nullopt, 10485760, 4, nullptr, "HOURLY"},
                    PropertyCase{"Minutely", std::nullopt, 10485760, 5, nullptr, "MINUTELY"},
                    PropertyCase{"UnknownScheduleSetsNone", std::nullopt, 10485760, 7, nullptr, nullptr},
                    PropertyCase{"NegativeScheduleSetsNone", std::nullopt, 10485760, -1, nullptr, nullptr}),
    [](const testing::TestParamInfo<PropertyCase> &info) { return std::string(info.param.name); });

TEST_F(AppenderInfoTest, FailuresGiveNoAppenderAndAnInternalLogLine)
{
    // The rows cover a name with no factory, a factory that throws and a factory that returns
    // nothing. In the second, the text of the exception ends the line.
    const std::pair<const char *, const char *> cases[] = {
        {"test::NoSuchAppender", "PropertyConfigurator::configureAppenders()- Cannot find AppenderFactory: "
                                 "test::NoSuchAppender"},
        {"test::ThrowingAppender", "PropertyConfigurator::configureAppenders()- Error while creating Appender: "
                                   "disk on fire"},
        {"test::NullAppender", "PropertyConfigurator::configureAppenders()- Failed to create appender: "},
    };
    for (const auto &[className, line] : cases) {
        AppenderInfo record;
        record.setAppenderName(QString::fromLatin1(className));
        // Only one capture of standard error can be active at a time, so each round starts its own
        // and ends it below.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(record.createAppender()) << className;
        EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr(line));
    }
}

TEST_F(AppenderInfoTest, LayoutIsChosenByNameWithoutRegardToCase)
{
    // The pattern "%p|%m" has no %n, so the first result ends without a line break, while the
    // simple layout ignores the pattern and adds one. The TTCC line starts with a time and a
    // thread, which vary, so only its end is compared; "<>" is the empty NDC.
    const std::pair<std::optional<QString>, testing::Matcher<std::string>> cases[] = {
        {QStringLiteral("LOG4CPLUS::PATTERNLAYOUT"), testing::Eq("INFO|hello")},
        {QStringLiteral("log4cplus::SimpleLayout"), testing::Eq("INFO - hello\n")},
        {QStringLiteral("log4cplus::TTCCLayout"), testing::EndsWith("INFO L <> - hello\n")},
        // An unknown layout or none keeps the appender's own, which prints the line.
        {QStringLiteral("log4cplus::NoSuchLayout"), HasSubstr("hello")},
        {std::nullopt, HasSubstr("hello")},
    };
    for (const auto &[layout, expected] : cases) {
        AppenderInfo record;
        capturingRecord(record).setLayout(layout);
        record.setConversationPattern(QStringLiteral("%p|%m"));
        EXPECT_THAT(formatted(record), expected) << layout.value_or(QStringLiteral("none")).toStdString();
    }
}

TEST_F(AppenderInfoTest, CustomLevelsPrintAndParseByName)
{
    AppenderInfo record;
    capturingRecord(record).setLayout(QStringLiteral("log4cplus::PatternLayout"));
    record.setConversationPattern(QStringLiteral("%p %m"));
    log4cplus::SharedAppenderPtr appender = record.createAppender();
    log4cplus::Logger logger = log4cplus::Logger::getInstance("levels");
    logger.setAdditivity(false);
    // The packet level is 5000, below DEBUG at 10000, so the logger has to be opened down to TRACE
    // for the first line to pass.
    logger.setLogLevel(log4cplus::TRACE_LOG_LEVEL);
    logger.addAppender(appender);
    logger.log(quillmere::logging::PKDBG_LOG_LEVEL, "packet");
    logger.log(quillmere::logging::STATE_LOG_LEVEL, "state 4");

    EXPECT_EQ(CapturingAppenderFactory::lastCreated()->lines(),
              (std::vector<std::string>{"PKDBG packet", "STATE state 4"}));
    EXPECT_EQ(log4cplus::getLogLevelManager().fromString("STATE"), 55000);
    EXPECT_EQ(log4cplus::getLogLevelManager().fromString("PKDBG"), 5000);
    // Registering the custom names must not hide the standard ones.
    EXPECT_EQ(log4cplus::getLogLevelManager().fromString("DEBUG"), log4cplus::DEBUG_LOG_LEVEL);
}

TEST_F(AppenderInfoTest, DebuggerOutputAppenderWritesToStandardError)
{
    AppenderInfo record;
    record.setAppenderName(QStringLiteral("log4cplus::Win32DebugAppender"));
    record.setLayout(QStringLiteral("log4cplus::PatternLayout"));
    record.setConversationPattern(QStringLiteral("[%c] %p - %m%n"));
    log4cplus::SharedAppenderPtr appender = record.createAppender();
    ASSERT_TRUE(appender);
    log4cplus::Logger logger = log4cplus::Logger::getInstance("dbg");
    logger.setAdditivity(false);
    logger.addAppender(appender);

    // Capturing starts only after the appender exists, so the exact comparison sees nothing but
    // the logged line.
    testing::internal::CaptureStderr();
    LOG4CPLUS_WARN(logger, "to the debugger");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[dbg] WARN - to the debugger\n");
    logger.removeAllAppenders();
}

// The threads copy in opposite directions. If copyFrom() locked one record and then waited for the
// other in call order, each thread could hold the lock the other needs.
TEST_F(AppenderInfoTest, CopyingBothWaysAtOnceNeitherDeadlocksNorTearsStrings)
{
    AppenderInfo left;
    AppenderInfo right;
    left.setFileName(QStringLiteral("left.log"));
    right.setFileName(QStringLiteral("right.log"));
    {
        // Declared first in the block, so it is destroyed last and covers both loops as well as
        // the join.
        const Watchdog watchdog;
        std::thread other([&] {
            for (int i = 0; i < 2000; ++i)
                right.copyFrom(left);
        });
        for (int i = 0; i < 2000; ++i)
            left.copyFrom(right);
        other.join();
    }
    // Timing decides which name wins, so either is accepted, but it must be a whole name and not a
    // mixture.
    for (const AppenderInfo *record : {&left, &right})
        EXPECT_THAT(record->getFileName().value().toStdString(), testing::AnyOf("left.log", "right.log"));
}

TEST_F(AppenderInfoTest, CopyFromTakesEveryField)
{
    // The strings all differ, and so do the numbers, so a field copied from the wrong neighbour
    // shows up as well as one left out.
    AppenderInfo source;
    source.setAppenderName(QStringLiteral("a"));
    source.setLayout(QStringLiteral("b"));
    source.setConversationPattern(QStringLiteral("c"));
    source.setFileName(QStringLiteral("d"));
    source.setMaxFileSize(1);
    source.setMaxBackupIndex(2);
    source.setSchedule(3);
    source.setEnabled(true);
    AppenderInfo copy;
    copy.copyFrom(source);

    EXPECT_EQ(copy.getAppenderName(), QStringLiteral("a"));
    EXPECT_EQ(copy.getLayout(), QStringLiteral("b"));
    EXPECT_EQ(copy.getConversationPattern(), QStringLiteral("c"));
    EXPECT_EQ(copy.getFileName(), QStringLiteral("d"));
    EXPECT_EQ(copy.getMaxFileSize(), 1);
    EXPECT_EQ(copy.getMaxBackupIndex(), 2);
    EXPECT_EQ(copy.getSchedule(), 3);
    EXPECT_TRUE(copy.isEnabled());
}

} // namespace
