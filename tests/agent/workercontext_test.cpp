// The worker's context and its network log appender, in this process.
#include "appcontext/appcontextdatasourceworker.h"
#include "appcontext/networkappender.h"
#include "packet/loggingpacket.h"
#include "support/testcontext.h"
#include "utilities/loglevels.h"
#include "zqntwaintunnel/syncedpacketqueue.h"

#include <gtest/gtest.h>
#include <log4cplus/helpers/property.h>
#include <log4cplus/logger.h>
#include <log4cplus/spi/factory.h>

using quillmere::zqnscan::AppContextDataSourceWorker;

namespace {

// The settings of the whole test program: the context reads them when it is made.
testing_support::TemporarySettings &settings()
{
    static testing_support::TemporarySettings folders;
    return folders;
}

AppContextDataSourceWorker &context()
{
    // Called for its effect alone: the temporary folders have to be in place before instance()
    // makes the context.
    settings();
    return AppContextDataSourceWorker::instance();
}

} // namespace

TEST(WorkerContext, TheNetworkAppenderRecordFollowsItsOwnSubKeyOnly)
{
    const struct
    {
        const char *name;
        const char *key;
        int value;
        bool enabled;
    } cases[] = {
        {"enabled", "dsWorker/Logging/networkappender/enabled", 1, true},
        {"disabled", "dsWorker/Logging/networkappender/enabled", 0, false},
        {"another spelling", "dsWorker/Logging/NetworkAppender/enabled", 1, false},
        {"another group", "dataSource/Logging/networkappender/enabled", 1, false},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Each case starts without the user file, so a key written by an earlier case cannot
        // decide a later one. The first pass may find no file, which does no harm.
        QFile::remove(settings().productFile("user"));
        settings().writeUser(QString::fromLatin1(testCase.key), testCase.value);
        quillmere::common::AppenderInfoList list;
        context().setupExtraAppenders(list, QStringLiteral("dsWorker"));
        // The record is listed even when the appender is disabled; only its flag differs. The
        // ASSERT also guards front(), which is undefined on an empty list.
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list.front()->getAppenderName(), QStringLiteral("log4cplus::NetworkAppender"));
        EXPECT_EQ(list.front()->isEnabled(), testCase.enabled);
    }
}

TEST(WorkerContext, DefaultLogFileAndSettingsGroup)
{
    EXPECT_EQ(context().getLogFileName(), QStringLiteral("/Quillmere/ZQN-SCAN/Debug/zqnScanDSW.log"));
    EXPECT_EQ(context().getSettingsGroup(), QStringLiteral("dsWorker"));
}

TEST(NetworkAppender, SendsDebugToFatalAndStateButNotTraceOrPkdbg)
{
    log4cplus::registerNetworkAppender();
    log4cplus::spi::AppenderFactory *factory =
        log4cplus::spi::getAppenderFactoryRegistry().get(LOG4CPLUS_TEXT("log4cplus::NetworkAppender"));
    ASSERT_NE(factory, nullptr);
    quillmere::common::SyncedPacketQueue queue;
    log4cplus::NetworkAppender::setQueue(&queue);
    log4cplus::Logger logger = log4cplus::Logger::getInstance("networkappendertest");
    logger.setAdditivity(false);
    // The logger filters out none of the levels below and passes nothing to its parents, so a line
    // that does not reach the queue was held back by the appender.
    logger.setLogLevel(log4cplus::ALL_LOG_LEVEL);
    logger.addAppender(factory->createObject(log4cplus::helpers::Properties()));

    const struct
    {
        log4cplus::LogLevel level;
        bool sent;
    } cases[] = {
        {log4cplus::TRACE_LOG_LEVEL, false}, {quillmere::logging::PKDBG_LOG_LEVEL, false},
        {log4cplus::DEBUG_LOG_LEVEL, true},  {log4cplus::INFO_LOG_LEVEL, true},
        {log4cplus::WARN_LOG_LEVEL, true},   {log4cplus::ERROR_LOG_LEVEL, true},
        {log4cplus::FATAL_LOG_LEVEL, true},  {quillmere::logging::STATE_LOG_LEVEL, true},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.level);
        logger.log(testCase.level, LOG4CPLUS_TEXT("line"));
        // Taking the packet empties the queue again, so each level is judged by its own line and
        // the count is 0 after the loop. A null result means that nothing was sent.
        const auto packet = queue.takePacketFor({quillmere::common::SyncedPacketQueue::Key::Field::OwnerTag, 0});
        ASSERT_EQ(packet != nullptr, testCase.sent);
        if (packet) {
            EXPECT_EQ(packet->getType(), quillmere::packet::LoggingPacket::TypeId);
            EXPECT_EQ(packet->getTunnelConnectionID(), 0u); // the writer stamps the ids
        }
    }
    // The appenders' queue pointer is static while the queue is local to this test, so it is
    // cleared before the queue is destroyed. A line logged afterwards is dropped and the count
    // stays 0.
    log4cplus::NetworkAppender::setQueue(nullptr);
    logger.log(log4cplus::INFO_LOG_LEVEL, LOG4CPLUS_TEXT("after shutdown"));
    EXPECT_EQ(queue.getPacketCount(), 0);
    // The logger lives on in log4cplus's hierarchy after the test, and the appender would stay
    // attached to it.
    logger.removeAllAppenders();
}
