// zqnprogress TEXT TITLE [PARENT]: the window the worker shows while it
// compresses an image; the worker ends it by ending the process.
#include "qtgui/parentwindowargument.h"
#include "qtgui/zqnprogress.h"

#include <QApplication>

namespace {

constexpr int EXIT_WRONG_ARGUMENT_COUNT = -1;

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 3 && argc != 4)
        return EXIT_WRONG_ARGUMENT_COUNT;
    const HWND parent = argc == 4 ? parentWindowArgument(QString::fromUtf8(argv[3])) : 0;

    QApplication application(argc, argv);
    zqnprogress window(QString::fromUtf8(argv[1]), QString::fromUtf8(argv[2]));
    window.placeOnScreen();
    window.show();
    QApplication::processEvents();
    if (parent != 0)
        window.attachTo(parent);
    return application.exec();
}
