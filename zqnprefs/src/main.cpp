// zqnprefs: the client configurator. One per session: a second start brings the
// first one's dialog to the front and ends.
#include "appcontext/appcontextclientconfig.h"
#include "platform/foregroundwindow.h"
#include "platform/namedmutex.h"
#include "platform/namedsection.h"
#include "widgets/displaycheck.h"
#include "widgets/foregroundlistener.h"
#include "qtgui/zqnprefs.h"

#include <QApplication>
#include <log4cplus/initializer.h>

#include <string>

using quillmere::zqnscan::AppContextClientConfig;

namespace {

const std::string SINGLE_INSTANCE = "ZQN-SCAN-CLIENT-CONFIG-SINGLE-INSTANCE";
constexpr int EXIT_ANOTHER_CONFIGURATOR_RUNS = 2;

} // namespace

int main(int argc, char *argv[])
{
    if (!quillmere::widgets::checkDisplay(argc, argv))
        return quillmere::widgets::EXIT_NO_DISPLAY;
    const platform::NamedMutex singleInstance(SINGLE_INSTANCE);
    const platform::NamedSection windowSection(SINGLE_INSTANCE + "_data");
    log4cplus::Initializer logging;
    AppContextClientConfig &context = AppContextClientConfig::instance();
    context.init();

    QApplication application(argc, argv);
    zqnprefs dialog(context);
    if (singleInstance.alreadyExisted()) {
        // A section that cannot be read gives the handle 0, which reaches nobody.
        platform::bringToForeground(windowSection.read().value_or(0));
        return EXIT_ANOTHER_CONFIGURATOR_RUNS;
    }
    const ForegroundListener listener(dialog);
    windowSection.write(listener.handle());
    dialog.show();
    return application.exec();
}
