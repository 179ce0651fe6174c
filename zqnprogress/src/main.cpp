// zqnprogress TEXT TITLE [PARENT]: the window the worker shows while it
// compresses an image; the worker ends it by ending the process, and a worker
// that is gone ends it by being gone.
#include "platform/process.h"
#include "qtgui/parentwindowargument.h"
#include "qtgui/zqnprogress.h"
#include "widgets/displaycheck.h"

#include <QApplication>
#include <QSocketNotifier>

#include <memory>

namespace {

constexpr int EXIT_WRONG_ARGUMENT_COUNT = -1;

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 3 && argc != 4)
        return EXIT_WRONG_ARGUMENT_COUNT;
    const HWND parent = argc == 4 ? parentWindowArgument(QString::fromUtf8(argv[3])) : 0;
    if (!quillmere::widgets::checkDisplay(argc, argv))
        return quillmere::widgets::EXIT_NO_DISPLAY;

    QApplication application(argc, argv);
    // Nobody is left to end the window, and the user cannot close it.
    const platform::ParentProcess worker;
    std::unique_ptr<QSocketNotifier> workerEnded;
    if (worker.endedDescriptor() >= 0) {
        workerEnded = std::make_unique<QSocketNotifier>(worker.endedDescriptor(), QSocketNotifier::Read);
        QObject::connect(workerEnded.get(), &QSocketNotifier::activated, &application, &QApplication::quit);
    }
    zqnprogress window(QString::fromUtf8(argv[1]), QString::fromUtf8(argv[2]));
    window.placeOnScreen();
    window.show();
    QApplication::processEvents();
    if (parent != 0)
        window.attachTo(parent);
    return application.exec();
}
