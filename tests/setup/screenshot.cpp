// zqnscreenshot FILE: saves the whole screen of the display as a PNG, so that a
// window shown under Xvfb can be looked at.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

int main(int argc, char *argv[])
{
    QGuiApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: zqnscreenshot FILE.png\n");
        return 1;
    }
    QScreen *screen = QGuiApplication::primaryScreen();
    if (screen == nullptr || !screen->grabWindow(0).save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "zqnscreenshot: no picture of the screen saved\n");
        return 1;
    }
    return 0;
}
