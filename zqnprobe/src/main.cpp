// zqnprobe: the scanner test. It loads the local TWAIN DSM, lists its data
// sources, scans a page from the selected one, shows and saves it, and shows
// its own log. No command line; the exit code is the event loop's.
#include "qtgui/scannertest.h"
#include "widgets/displaycheck.h"

#include <QApplication>

#include <log4cplus/initializer.h>

int main(int argc, char *argv[])
{
    if (!quillmere::widgets::checkDisplay(argc, argv))
        return quillmere::widgets::EXIT_NO_DISPLAY;
    QApplication application(argc, argv);
    log4cplus::Initializer logging;
    return runScannerTest(application);
}
