#include "qtgui/scannertest.h"

#include "appcontext/appcontextscantest.h"
#include "platform/foregroundwindow.h"
#include "platform/namedmutex.h"
#include "platform/namedsection.h"
#include "qtgui/myeventfilter.h"
#include "qtgui/zqnprobe.h"
#include "widgets/foregroundlistener.h"
#include "widgets/uiloggerappender.h"

#include <QApplication>

#include <log4cplus/ndc.h>

#include <string>

using quillmere::zqnscan::AppContextScanTest;

namespace {

const std::string SingleInstance = "ZQN-SCAN-SCANNING-APP-SINGLE-INSTANCE";

} // namespace

int runScannerTest(QApplication &application, const std::function<void(zqnprobe &)> &shown)
{
    const platform::NamedMutex singleInstance(SingleInstance);
    const platform::NamedSection windowSection(SingleInstance + "_data");
    if (singleInstance.alreadyExisted()) {
        // A section that cannot be read gives the handle 0, which reaches nobody.
        platform::bringToForeground(windowSection.read().value_or(0));
        return ExitAnotherScannerTestRuns;
    }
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
        const ForegroundListener listener(window);
        windowSection.write(listener.handle());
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
