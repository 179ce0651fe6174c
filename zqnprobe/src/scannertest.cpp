#include "qtgui/scannertest.h"

#include "appcontext/appcontextscantest.h"
#include "qtgui/myeventfilter.h"
#include "qtgui/zqnprobe.h"
#include "widgets/uiloggerappender.h"

#include <QApplication>

#include <log4cplus/ndc.h>

using quillmere::zqnscan::AppContextScanTest;

int runScannerTest(QApplication &application, const std::function<void(zqnprobe &)> &shown)
{
    log4cplus::registerUILoggerAppender();
    AppContextScanTest &context = AppContextScanTest::instance();
    // Only now, as the sink reaches for the context: the lines logged while it
    // was built have waited in the appender and come first.
    log4cplus::UILoggerAppender::setSink(
        [&context](const QString &text, log4cplus::LogLevel level) { context.postLogText(text, level); });
    context.init();
    log4cplus::getNDC().push("main");

    int exitCode = 0;
    {
        zqnprobe window(context);
        MyEventFilter filter(&window);
        application.installNativeEventFilter(&filter);
        context.setWindow(&application, &window);
        window.initialLoad();
        window.show();
        if (shown)
            shown(window);
        exitCode = application.exec();
        context.setWindow(nullptr, nullptr);
        application.removeNativeEventFilter(&filter);
    }
    log4cplus::getNDC().remove();
    return exitCode;
}
