// zqnenum: lists the client's TWAIN data sources on standard output, each with
// its identifier, for the caller that reads them. Usage: zqnenum [-a | --all]
// ("-a" and "--all" in any case: virtual data sources too). The exit code is
// always 0, whatever failed: the caller reads the lines, not the code.
#include "lister/appcontextdslister.h"
#include "lister/dslistenerwindow.h"
#include "lister/dsquerier.h"

#include <QByteArray>
#include <iostream>
#include <log4cplus/initializer.h>

namespace {

// Any argument, the program's own path included, may ask for all sources.
bool listAllRequested(int argc, char *argv[])
{
    for (int i = 0; i < argc; ++i) {
        const QByteArray argument = QByteArray(argv[i]).toLower();
        if (argument == "-a" || argument == "--all")
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    log4cplus::Initializer initializer;
    quillmere::zqnscan::AppContextDSLister::instance().init();
    DSQuerier querier(std::cout);
    querier.setListAll(listAllRequested(argc, argv));
    const DSListenerWindow window;
    querier.setParentWindow(window.handle());
    querier.listDataSources();
    return 0;
}
