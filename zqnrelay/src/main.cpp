// zqnrelay: the session relay. One instance per session carries the virtual
// data sources' connections through the tunnel to the client add-in.
#include "appcontext/appcontexttunnelentrypoint.h"
#include "connection/connectionclientbase.h"
#include "connection/connectionserverbase.h"
#include "connection/partialpacketbudget.h"
#include "helpers/connectionfactory.h"
#include "helpers/startuphandshake.h"
#include "helpers/startupregistration.h"
#include "helpers/tunnelopener.h"
#include "helpers/userwindirprepare.h"
#include "platform/lasterror.h"
#include "platform/namedmutex.h"
#include "platform/sessionnotification.h"
#include "platform/settingslocation.h"
#include "platform/terminationrequest.h"
#include "qtgui/mainwindow.h"
#include "qtgui/myeventfilter.h"
#include "utilities/componentlogger.h"
#include "widgets/displaycheck.h"
#include "widgets/nativemessagepump.h"
#include "widgets/qtcommandline.h"
#include "widgets/uiloggerappender.h"

#include <QApplication>
#include <QFileInfo>
#include <iostream>
#include <log4cplus/initializer.h>
#include <log4cplus/loggingmacros.h>
#include <log4cplus/ndc.h>

using quillmere::connection::ConnectionBase;
using quillmere::connection::ConnectionClientBase;
using quillmere::connection::ConnectionServerBase;
using quillmere::zqnscan::AppContextTunnelEntryPoint;

namespace {

ZQN_COMPONENT_LOGGER("main")

const QString dataSourceServerPrefix = QStringLiteral("ConnectionTunnelEntryPointServer");
constexpr int ExitAnotherRelayRuns = 4;
constexpr int ExitUsage = 1;
constexpr int ExitRegistrationFailed = 2;

// A class named by the settings that does not exist ends the relay.
struct ClassNotCreated
{};

// Sessions start the program that registered itself, from where it lies: there
// is no installation folder to add a name to, and programs have no ".exe".
int handleCommandLine(const QString &argument)
{
    const StartupRegistration registration(
        QString::fromStdString(platform::registryFile(platform::SettingsScope::Machine)));
    const QString programPath = QCoreApplication::applicationFilePath();
    if (argument == QLatin1String("/register"))
        return registration.registerStartup(programPath) ? 0 : ExitRegistrationFailed;
    if (argument == QLatin1String("/unregister"))
        return registration.unregisterStartup(QFileInfo(programPath).fileName(), true) ? 0 : ExitRegistrationFailed;
    std::cout << "Usage:" << std::endl
              << "No parameter ... run TunnelEntryPoint" << std::endl
              << "     /register ... registers to startup with user session" << std::endl
              << "     /unregister ... remove registration to startup with user session" << std::endl;
    return ExitUsage;
}

// The host's applications find the client's scanners through the session's
// Windows directory; the copies of the virtual data source come from the
// relay's installation folder.
void prepareWindowsDirectory(AppContextTunnelEntryPoint &context)
{
    const UserWinDirPrepare preparation(QStringLiteral("zqnvirtualsource.ds"),
                                        context.getInstallDir().value_or(QString()));
    preparation.prepare();
    if (!preparation.isTwainDsmPresent())
        LOG4CPLUS_WARN(logger(), "The twain_32.dll is not present on your System. Applications may not be able to "
                                 "communicate with data sources!");
}

void openTunnel(AppContextTunnelEntryPoint &context, MainWindow &window)
{
    TunnelOpener::ClientPtr client = createTunnelClientOrLog(context.getConnectionMethodTunnelClient(), logger());
    if (!client)
        throw ClassNotCreated();
    try {
        if (!TunnelOpener(HandshakeOccasion::StartUp).open(client))
            throw ClassNotCreated();
    } catch (const ConnectionBase::ConnectionInitializedException &exception) {
        LOG4CPLUS_FATAL(logger(), quillmere::common::exceptionText(exception));
        return;
    }
    ConnectionClientBase &opened = *client;
    context.setClient(std::move(client));
    opened.startThreads();
    window.updateConnectionLabel();
}

std::unique_ptr<ConnectionServerBase> startDataSourceServer(AppContextTunnelEntryPoint &context)
{
    const QString method = context.getConnectionMethodDataSourceServer();
    std::unique_ptr<ConnectionServerBase> server = createDataSourceServer(dataSourceServerPrefix, method);
    if (!server) {
        LOG4CPLUS_FATAL(logger(), "Cannot create Class '" << (dataSourceServerPrefix + method).toStdString() << "'");
        throw ClassNotCreated();
    }
    quillmere::connection::PartialPacketBudget::process().setStallPeriod(context.getPacketStallPeriod());
    server->start();
    return server;
}

// The window that session changes reach, and the filter that hands them to
// the main window; they go with it.
struct SessionWatch
{
    NativeMessagePump pump;
    std::unique_ptr<MyEventFilter> filter;
};

void watchSessionChanges(QApplication &application, SessionWatch &watch, MainWindow &window)
{
    watch.filter = std::make_unique<MyEventFilter>(&window);
    application.installNativeEventFilter(watch.filter.get());
    if (!WTSRegisterSessionNotification(watch.pump.handle(), NOTIFY_FOR_THIS_SESSION))
        LOG4CPLUS_FATAL(logger(), "WTSRegisterSessionNotification failed with error code " << platform::getLastError());
}

void closeWindow(AppContextTunnelEntryPoint &context, std::unique_ptr<MainWindow> &window, SessionWatch &watch)
{
    WTSUnRegisterSessionNotification(watch.pump.handle());
    watch.filter.reset();
    context.setApplication(nullptr);
    context.setMainWindow(nullptr);
    window.reset();
}

// The window goes first, then the data sources, then the tunnel: every
// data-source connection has ended before the tunnel closes. The exit path
// takes the same way, so no tunnel thread outlives the objects it uses.
void shutDown(AppContextTunnelEntryPoint &context, std::unique_ptr<MainWindow> &window,
              std::unique_ptr<ConnectionServerBase> &server, SessionWatch &watch)
{
    closeWindow(context, window, watch);
    if (server)
        server->shutdown();
    context.shutdownClient();
    server.reset();
}

int runRelay(QApplication &application, AppContextTunnelEntryPoint &context)
{
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<ConnectionServerBase> server;
    SessionWatch watch;
    try {
        prepareWindowsDirectory(context);
        LOG4CPLUS_INFO(logger(), "Starting up QT message loop for status and config window");
        window = std::make_unique<MainWindow>();
        context.setMainWindow(window.get());
        // Without a tray there is no icon to open the window from.
        if (!QSystemTrayIcon::isSystemTrayAvailable())
            window->show();
        openTunnel(context, *window);
        server = startDataSourceServer(context);
        watchSessionChanges(application, watch, *window);
        application.exec();
        closeWindow(context, window, watch);
        LOG4CPLUS_INFO(logger(), "QT Message loop was shut down");
        shutDown(context, window, server, watch);
    } catch (const ConnectionBase::ConnectionShutdownException &) {
        // "&Quit" or SIGTERM during the handshake: a normal end, before the loop ran.
        LOG4CPLUS_INFO(logger(), "Start-up ended by a request to quit");
        shutDown(context, window, server, watch);
    } catch (const ClassNotCreated &) {
        shutDown(context, window, server, watch);
    } catch (const std::exception &exception) {
        LOG4CPLUS_FATAL(logger(), quillmere::common::exceptionText(exception));
        shutDown(context, window, server, watch);
    }
    LOG4CPLUS_INFO(logger(), "Exiting Entry Point");
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    const platform::NamedMutex singleInstance("ZQN-SCAN-ENTRY-POINT-SINGLE-INSTANCE");
    if (singleInstance.alreadyExisted())
        return ExitAnotherRelayRuns;
    platform::terminationRequestEvent();
    // A single argument beside Qt's own options is a command, which only
    // writes settings: it needs neither a display nor the relay's context.
    const QStringList arguments = quillmere::widgets::QtCommandLine(argc, argv).arguments();
    if (arguments.size() == 1) {
        const QCoreApplication application(argc, argv);
        return handleCommandLine(arguments.front());
    }
    if (!quillmere::widgets::checkDisplay(argc, argv))
        return quillmere::widgets::EXIT_NO_DISPLAY;

    QApplication application(argc, argv);
    application.setQuitOnLastWindowClosed(false);
    log4cplus::Initializer logging;
    log4cplus::registerUILoggerAppender();
    AppContextTunnelEntryPoint &context = AppContextTunnelEntryPoint::instance();
    // Only now, as the sink reaches for the context: the lines logged while it
    // was built have waited in the appender and come first.
    log4cplus::UILoggerAppender::setSink(
        [&context](const QString &text, log4cplus::LogLevel level) { context.postLoggingEvent(text, level); });
    context.init();
    context.setApplication(&application);
    log4cplus::getNDC().push("main");
    // A guard that could not be made keeps nobody out, but the relay still
    // serves its session, as it would when the system's mutex call failed.
    if (singleInstance.error() != platform::ERROR_SUCCESS)
        LOG4CPLUS_ERROR(logger(), "The single-instance mutex could not be created, error code "
                                    << singleInstance.error() << " (" << singleInstance.systemText()
                                    << "); going on without it");

    const int exitCode = runRelay(application, context);
    context.setApplication(nullptr);
    log4cplus::getNDC().remove();
    return exitCode;
}
