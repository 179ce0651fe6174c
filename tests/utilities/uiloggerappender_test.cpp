/*
 * Checks how log records travel from a log4cplus logger through the UI appender to the program's
 * sink. The sink is shared by the whole process, so a recorder installs itself for the length of a
 * test and takes itself out again. The tests cover an appender built from settings, one that is
 * closed while still attached, and one that logs before a sink exists.
 */
#include "widgets/uiloggerappender.h"

#include "support/testcontext.h"
#include "utilities/loglevels.h"

#include <gtest/gtest.h>

#include <log4cplus/helpers/property.h>
#include <log4cplus/loggingmacros.h>

#include <mutex>
#include <thread>

using namespace testing_support;

namespace {

struct SinkCall
{
    QString text;
    log4cplus::LogLevel level;
    std::thread::id thread;
};

// What the program's sink received.
class SinkRecorder
{
public:
    // The sink holds a pointer to this recorder. The mutex is needed because the sink runs on
    // whichever thread logs.
    SinkRecorder()
    {
        log4cplus::UILoggerAppender::setSink([this](const QString &text, log4cplus::LogLevel level) {
            std::lock_guard<std::mutex> locker(m_mutex);
            m_calls.push_back({text, level, std::this_thread::get_id()});
        });
    }
    // Clears the sink while the members still exist, so a later record cannot reach a destroyed
    // recorder.
    ~SinkRecorder() { log4cplus::UILoggerAppender::setSink(nullptr); }

    std::vector<SinkCall> calls() const
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        return m_calls;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<SinkCall> m_calls;
};

TEST(UILoggerAppender, AnEnabledRecordFeedsTheSinkOnTheLoggingThread)
{
    // The settings name the appender class by string, so it must be registered before initLogging
    // looks it up.
    log4cplus::registerUILoggerAppender();
    TemporarySettings settings;
    settings.writeUser(QStringLiteral("EntryPoint/Logging/logLevel"), 0);
    TestContext context;
    auto record = std::make_unique<AppenderInfo>();
    record->setAppenderName(QStringLiteral("log4cplus::UIAppender"));
    record->setLayout(QStringLiteral("log4cplus::PatternLayout"));
    record->setConversationPattern(QStringLiteral("%-5p %c - %m%n"));
    record->setEnabled(true);
    context.extras.push_back(std::move(record));
    SinkRecorder sink;
    context.initLogging();

    std::thread worker(
        [] { log4cplus::Logger::getInstance("worker").log(quillmere::logging::PKDBG_LOG_LEVEL, "packet 7 queued"); });
    // Read before join(), after which the thread object no longer has the id.
    const std::thread::id workerId = worker.get_id();
    worker.join();

    const std::vector<SinkCall> calls = sink.calls();
    ASSERT_EQ(calls.size(), 1u);
    // The pattern pads the level to five characters; PKDBG fills them, so a single space follows.
    EXPECT_EQ(calls[0].text, QStringLiteral("PKDBG worker - packet 7 queued\n"));
    EXPECT_EQ(calls[0].level, quillmere::logging::PKDBG_LOG_LEVEL);
    EXPECT_EQ(calls[0].thread, workerId);
}

TEST(UILoggerAppender, AClosedAppenderReceivesNothing)
{
    SinkRecorder sink;
    log4cplus::SharedAppenderPtr appender(new log4cplus::UILoggerAppender(log4cplus::helpers::Properties()));
    log4cplus::Logger logger = log4cplus::Logger::getInstance("closing");
    logger.addAppender(appender);
    LOG4CPLUS_WARN(logger, "before");
    appender->close();
    // The appender is still attached to the logger here, so it is the closed appender that drops
    // the record.
    LOG4CPLUS_WARN(logger, "after");
    // Loggers live as long as the process, so an appender left attached would still receive
    // records in later tests.
    logger.removeAllAppenders();

    const std::vector<SinkCall> calls = sink.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].text.contains(QStringLiteral("before")));
}

TEST(UILoggerAppender, LinesFromBeforeTheSinkReachItFirstAsManyAsTheViewShowsInOrder)
{
    // While a program's context is being built its window appender already
    // logs, but the program has no sink yet.
    log4cplus::SharedAppenderPtr appender(new log4cplus::UILoggerAppender(log4cplus::helpers::Properties()));
    log4cplus::Logger logger = log4cplus::Logger::getInstance("early");
    logger.addAppender(appender);
    constexpr std::size_t Surplus = 5;
    for (std::size_t line = 0; line < log4cplus::UILoggerAppender::LogViewRows + Surplus; ++line)
        LOG4CPLUS_WARN(logger, "line " << line);
    // Installing the sink hands over the kept lines, ahead of the next record.
    SinkRecorder sink;
    LOG4CPLUS_WARN(logger, "after the sink");
    logger.removeAllAppenders();

    const std::vector<SinkCall> calls = sink.calls();
    ASSERT_EQ(calls.size(), log4cplus::UILoggerAppender::LogViewRows + 1);
    EXPECT_TRUE(calls.front().text.endsWith(QStringLiteral(" line %1\n").arg(Surplus)))
        << calls.front().text.toStdString();
    // The last call is the record logged after the sink, so the newest kept line is the one before
    // it.
    EXPECT_TRUE(calls[calls.size() - 2].text.endsWith(
        QStringLiteral(" line %1\n").arg(log4cplus::UILoggerAppender::LogViewRows + Surplus - 1)));
    EXPECT_TRUE(calls.back().text.endsWith(QStringLiteral("after the sink\n")));
}

} // namespace
