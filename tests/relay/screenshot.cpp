// The test helper behind scripts/relay-screenshot: shows the relay's window
// with some traffic and log lines and saves a picture of the whole screen for
// each tab, as <prefix>-statistics.png, <prefix>-logging.png and
// <prefix>-configuration.png. Exit code 0 once all three are saved.
#include "appcontext/appcontexttunnelentrypoint.h"
#include "appcontext/connectionevent.h"
#include "appcontext/guievent.h"
#include "qtgui/mainwindow.h"
#include "widgets/uiloggerappender.h"

#include <QApplication>
#include <QPixmap>
#include <iterator>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <log4cplus/initializer.h>

#include <cstdio>

namespace {

// Time for the window to paint a tab before the screen is taken.
constexpr int PaintDelayMs = 500;
const char *const TabNames[] = {"statistics", "logging", "configuration"};

void feedWindow(MainWindow &window)
{
    auto &context = quillmere::zqnscan::AppContextTunnelEntryPoint::instance();
    QCoreApplication::postEvent(&window, new ConnectionEvent(2, 3));
    QCoreApplication::postEvent(&window, new GuiEvent(3500000, 48000, 120, 95));
    const int levels[] = {0, 10000, 20000, 30000, 40000, 50000, 60000, 5000};
    for (int level : levels)
        context.postLoggingEvent(QStringLiteral("2026.12.17 10:00:00.000 [main           ] mainWindow      "
                                                "a log line at level ")
                                     + QString::number(level),
                                 level);
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fputs("usage: relay_screenshot <prefix>\n", stderr);
        return 2;
    }
    QApplication application(argc, argv);
    log4cplus::Initializer logging;
    log4cplus::registerUILoggerAppender();
    auto &context = quillmere::zqnscan::AppContextTunnelEntryPoint::instance();
    const QString prefix = QString::fromLocal8Bit(argv[1]);
    MainWindow window;
    context.setApplication(&application);
    context.setMainWindow(&window);
    feedWindow(window);
    window.resize(640, 560);
    window.show();
    int tab = 0;
    int saved = 0;
    QTimer shooter;
    QObject::connect(&shooter, &QTimer::timeout, [&] {
        const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
        if (screen.save(prefix + QLatin1Char('-') + QLatin1String(TabNames[tab]) + QStringLiteral(".png"), "PNG"))
            ++saved;
        if (++tab == static_cast<int>(std::size(TabNames))) {
            QCoreApplication::quit();
            return;
        }
        window.findChild<QTabWidget *>()->setCurrentIndex(tab);
    });
    shooter.start(PaintDelayMs);
    application.exec();
    context.setMainWindow(nullptr);
    context.setApplication(nullptr);
    return saved == static_cast<int>(std::size(TabNames)) ? 0 : 1;
}
