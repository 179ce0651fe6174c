// The test helper behind scripts/probe-screenshot: runs the scanner test's
// window, scans one page from the first data source and saves a screenshot of
// the whole screen (the X server's, under Xvfb) as PNG.
// Usage: probe_screenshot <file.png>; exit code 0 once the page was shown and saved.
#include "qtgui/imageview.h"
#include "qtgui/scannertest.h"
#include "qtgui/zqnprobe.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <log4cplus/initializer.h>

#include <cstdio>

namespace {

constexpr qint64 PageTimeoutMs = 30000;
// Time for the view to paint the page before the screen is taken.
constexpr int PaintDelayMs = 500;

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fputs("usage: probe_screenshot <file.png>\n", stderr);
        return 2;
    }
    QApplication application(argc, argv);
    log4cplus::Initializer logging;
    const QString target = QString::fromLocal8Bit(argv[1]);
    int result = 1;
    QElapsedTimer elapsed;
    QTimer poll;
    runScannerTest(application, [&](zqnprobe &window) {
        window.form().m_startScanButton->click();
        elapsed.start();
        QObject::connect(&poll, &QTimer::timeout, [&] {
            const bool shown = !window.form().m_imageView->image().isNull();
            if (!shown && elapsed.elapsed() < PageTimeoutMs)
                return;
            poll.stop();
            QTimer::singleShot(PaintDelayMs, [&, shown] {
                const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
                result = shown && screen.save(target, "PNG") ? 0 : 1;
                QCoreApplication::quit();
            });
        });
        poll.start(50);
    });
    return result;
}
