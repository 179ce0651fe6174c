#include "appcontext/appcontexttunnelentrypoint.h"
#include "appcontext/loglineswaitingevent.h"
#include "connection/connectionclientbase.h"
#include "connection/connectionserverbase.h"
#include "helpers/connectionfactory.h"
#include "support/processsettingsfolders.h"
#include "support/watchdog.h"
#include "utilities/appenderfactory.h"
#include "widgets/loggingevent.h"

#include "widgets/uiloggerappender.h"

#include <QCoreApplication>
#include <QFile>
#include <QMutexLocker>
#include <QSettings>
#include <gtest/gtest.h>
#include <log4cplus/helpers/property.h>
#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include <future>
#include <thread>

using quillmere::zqnscan::AppContextTunnelEntryPoint;

namespace {

// Records the log lines that reach the window, in their order, and how often
// it was told of waiting lines.
class EventRecorder : public QObject
{
public:
    QStringList texts;
    int announcements = 0;

protected:
    void customEvent(QEvent *event) override
    {
        if (!dynamic_cast<LogLinesWaitingEvent *>(event))
            return;
        ++announcements;
        for (const auto &line : AppContextTunnelEntryPoint::instance().takeLoggingEvents())
            texts << line->getText();
    }
};

// The context is the process's singleton: its settings folders are chosen once,
// before its first use, and each test starts from empty caches.
class RelayContext : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_machineFile = testing_support::useProcessSettingsFolders() + QStringLiteral("/machine/Quillmere/ZQN-SCAN.ini");
    }

    void SetUp() override
    {
        QFile::remove(s_machineFile);
        context().clearRuntimeState();
    }

    static AppContextTunnelEntryPoint &context() { return AppContextTunnelEntryPoint::instance(); }

    // The log lines that reach a window set after what was logged before, with
    // `lastLine` posted once it is there.
    static QStringList linesReachingTheWindow(const QString &lastLine)
    {
        int argc = 0;
        QCoreApplication application(argc, nullptr);
        EventRecorder window;
        context().setApplication(&application);
        context().setMainWindow(&window);
        context().postLoggingEvent(lastLine, 20000);
        QCoreApplication::sendPostedEvents(&window);
        context().setMainWindow(nullptr);
        context().setApplication(nullptr);
        return window.texts;
    }
    static void setMachine(const QString &key, const QVariant &value)
    {
        QSettings(s_machineFile, QSettings::IniFormat).setValue(key, value);
    }

    static QString s_machineFile;
};

QString RelayContext::s_machineFile;

// Tells, as the reconfiguration builds it, that the root logger is being
// reconfigured; writes nothing.
class ReconfigurationProbe : public log4cplus::Appender
{
public:
    static inline std::promise<void> *s_reconfiguring = nullptr;

    explicit ReconfigurationProbe(const log4cplus::helpers::Properties &properties)
        : Appender(properties)
    {
        if (s_reconfiguring)
            std::exchange(s_reconfiguring, nullptr)->set_value();
    }
    ~ReconfigurationProbe() override { destructorImpl(); }
    void close() override { closed = true; }

protected:
    void append(const log4cplus::spi::InternalLoggingEvent &) override {}
};

// An appender that asks the relay's context for its state with every line it
// writes, as one that names the tunnel's state would: the first line waits
// there until the reconfiguration has begun.
class StateReadingAppender : public log4cplus::Appender
{
public:
    StateReadingAppender(std::promise<void> &inside, std::shared_future<void> reconfiguring)
        : m_inside(inside)
        , m_reconfiguring(std::move(reconfiguring))
    {}
    ~StateReadingAppender() override { destructorImpl(); }
    void close() override { closed = true; }

protected:
    void append(const log4cplus::spi::InternalLoggingEvent &) override
    {
        if (!std::exchange(m_entered, true)) {
            m_inside.set_value();
            m_reconfiguring.wait();
        }
        AppContextTunnelEntryPoint::instance().getConnectionStateText();
    }

private:
    std::promise<void> &m_inside;
    std::shared_future<void> m_reconfiguring;
    bool m_entered = false;
};

} // namespace

TEST_F(RelayContext, StoredSettingsAreBoundedAsTheClientExpectsThem)
{
    setMachine(QStringLiteral("EntryPoint/gzipCompressionLevel"), 12);
    setMachine(QStringLiteral("EntryPoint/VirtualChannel/VirtualChannelName"), QStringLiteral("ABCDEFGHIJ"));
    EXPECT_EQ(context().getGzipCompressionLevel(), 9);
    EXPECT_EQ(context().getVirtualChannelName(), "ABCDEFG");

    setMachine(QStringLiteral("EntryPoint/gzipCompressionLevel"), -5);
    context().clearRuntimeState();
    EXPECT_EQ(context().getGzipCompressionLevel(), -1);
    context().setGzipCompressionLevel(20);
    EXPECT_EQ(context().getGzipCompressionLevel(), 9);
}

TEST_F(RelayContext, WithoutOverrideASetValueLastsUntilTheSettingsAreReloaded)
{
    EXPECT_EQ(context().getCompressionMethod(), 1);
    context().setCompressionMethod(0);
    EXPECT_EQ(context().getCompressionMethod(), 0);
    context().clearRuntimeState();
    EXPECT_EQ(context().getCompressionMethod(), 1);

    setMachine(QStringLiteral("EntryPoint/compressionMethod"), 3);
    context().clearRuntimeState();
    EXPECT_EQ(context().getCompressionMethod(), 3);
}

// How long a data source's packet in progress may keep its room while others
// wait: the machine's value, else the built-in one.
TEST_F(RelayContext, TheStallPeriodIsTheMachinesWhenItIsAtLeastOneMillisecond)
{
    using std::chrono::milliseconds;
    const QString key = QStringLiteral("EntryPoint/packetStallPeriod");
    EXPECT_EQ(context().getPacketStallPeriod(), milliseconds(5000));
    for (const auto &[stored, used] : {std::pair{250, 250}, std::pair{1, 1}, std::pair{0, 5000}, std::pair{-3, 5000}}) {
        setMachine(key, stored);
        EXPECT_EQ(context().getPacketStallPeriod(), milliseconds(used)) << stored;
    }
}

TEST_F(RelayContext, LogLinesFromBeforeTheWindowArriveFirstAndInOrder)
{
    context().postLoggingEvent(QStringLiteral("first"), 20000);
    context().postLoggingEvent(QStringLiteral("second"), 40000);
    EXPECT_EQ(linesReachingTheWindow(QStringLiteral("third")),
              (QStringList{QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third")}));
}

TEST_F(RelayContext, AWindowWhoseLoopDoesNotRunYetIsToldOnceAndGetsTheLinesItsViewShows)
{
    // As in the start-up handshake: the window exists, its events wait.
    int argc = 0;
    QCoreApplication application(argc, nullptr);
    EventRecorder window;
    context().setApplication(&application);
    context().setMainWindow(&window);
    const int logged = 3 * static_cast<int>(log4cplus::UILoggerAppender::LogViewRows);
    for (int line = 0; line < logged; ++line)
        context().postLoggingEvent(QString::number(line), 20000);
    QCoreApplication::sendPostedEvents(&window);
    EXPECT_EQ(window.announcements, 1);
    ASSERT_EQ(window.texts.size(), static_cast<int>(log4cplus::UILoggerAppender::LogViewRows));
    EXPECT_EQ(window.texts.front(), QString::number(logged - window.texts.size()));
    EXPECT_EQ(window.texts.back(), QString::number(logged - 1));

    // Once it has taken them, the next line is announced again.
    context().postLoggingEvent(QStringLiteral("next"), 20000);
    QCoreApplication::sendPostedEvents(&window);
    EXPECT_EQ(window.announcements, 2);
    EXPECT_EQ(window.texts.back(), QStringLiteral("next"));
    context().setMainWindow(nullptr);
    context().setApplication(nullptr);
}

TEST_F(RelayContext, WithoutTunnelClientTheStateIsNotConnected)
{
    EXPECT_EQ(context().getConnectionStateText(), QStringLiteral("Not Connected"));
    context().setClient(
        createTunnelClient(QStringLiteral("ConnectionTunnelEntryPointClient"), QStringLiteral("TcpIp")));
    EXPECT_EQ(context().getConnectionStateText(), QStringLiteral("Not Connected")) << "created, never opened";
    context().shutdownClient();
}

TEST(RelayConnectionFactory, ClassesAreFoundByTheirExactNames)
{
    const QString client = QStringLiteral("ConnectionTunnelEntryPointClient");
    const QString server = QStringLiteral("ConnectionTunnelEntryPointServer");
    EXPECT_TRUE(createTunnelClient(client, QStringLiteral("VirtualChannel")));
    EXPECT_TRUE(createTunnelClient(client, QStringLiteral("TcpIp")));
    EXPECT_TRUE(createDataSourceServer(server, QStringLiteral("Pipe")));
    EXPECT_TRUE(createDataSourceServer(server, QStringLiteral("TcpIp")));
    for (const QString &method : {QStringLiteral("tcpip"), QStringLiteral(""), QStringLiteral("Pipe")})
        EXPECT_FALSE(createTunnelClient(client, method)) << method.toStdString();
    EXPECT_FALSE(createDataSourceServer(server, QStringLiteral("VirtualChannel")));
}

TEST_F(RelayContext, ALineLoggedWhileTheStateMutexIsHeldStillReachesTheWindowQueue)
{
    // The base logs while it holds the state mutex (filling its folder caches);
    // the window's appender must not need that mutex, or the relay would stop.
    log4cplus::helpers::Properties properties;
    log4cplus::SharedAppenderPtr appender(new log4cplus::UILoggerAppender(properties));
    log4cplus::UILoggerAppender::setSink(
        [](const QString &text, log4cplus::LogLevel level) { context().postLoggingEvent(text, level); });
    log4cplus::Logger logger = log4cplus::Logger::getInstance("relayContextTest");
    logger.addAppender(appender);
    {
        QMutexLocker locker(&context().getMutex());
        LOG4CPLUS_ERROR(logger, "logged under the state mutex");
    }
    logger.removeAllAppenders();
    log4cplus::UILoggerAppender::setSink(nullptr);

    const QStringList lines = linesReachingTheWindow(QStringLiteral("after"));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.front().contains(QStringLiteral("logged under the state mutex")));
}

// An appender that is writing holds the root logger's lock, which the
// reconfiguration waits for; the appender may wait for the context meanwhile.
TEST_F(RelayContext, TheRootLoggerIsReconfiguredWhileAnAppenderAsksTheContext)
{
    const testing_support::Watchdog watchdog(60);
    std::promise<void> inside;
    std::promise<void> reconfiguring;
    ReconfigurationProbe::s_reconfiguring = &reconfiguring;
    quillmere::logging::registerAppenderClass<ReconfigurationProbe>(LOG4CPLUS_TEXT("testing::ReconfigurationProbe"));
    log4cplus::Logger root = log4cplus::Logger::getRoot();
    root.addAppender(
        log4cplus::SharedAppenderPtr(new StateReadingAppender(inside, reconfiguring.get_future().share())));
    std::thread writer([] { LOG4CPLUS_FATAL(log4cplus::Logger::getInstance("stateReader"), "a line"); });
    inside.get_future().wait();

    quillmere::common::AppenderInfoList records;
    records.push_back(std::make_unique<quillmere::logging::AppenderInfo>());
    records.back()->setAppenderName(QStringLiteral("testing::ReconfigurationProbe"));
    records.back()->setEnabled(true);
    context().reconfigureRootLogger(records);
    writer.join();
    root.removeAllAppenders();
}
