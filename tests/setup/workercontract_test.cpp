/*
 * Saves logging choices through the configurator's dialog, then lets the worker's context load
 * them in the same process and inspects the log4cplus root logger that results. The two sides meet
 * in the fixture's temporary settings: the click on the dialog's button writes them, and the
 * worker reads them when its instance is first asked for. The save therefore has to come before
 * that first call. Appenders are judged by their type, together with the root level and the
 * worker's log file name.
 */
#include "appcontext/appcontextclientconfig.h"
#include "appcontext/appcontextdatasourceworker.h"
#include "appcontext/debugoutputappender.h"
#include "appcontext/networkappender.h"
#include "qtgui/zqnprefs.h"
#include "support/testcontext.h"
#include "ui_zqnprefs.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <log4cplus/fileappender.h>
#include <log4cplus/logger.h>
#include <log4cplus/nullappender.h>

using quillmere::zqnscan::AppContextClientConfig;
using quillmere::zqnscan::AppContextDataSourceWorker;

namespace {

struct WorkerCase
{
    const char *name;
    bool ticked; // "Enable dataSource logging"
    // Index in the level box. The cases pair item 5 with level 10000 and item 2 with 40000.
    int levelItem;
    int level;
};

void PrintTo(const WorkerCase &param, std::ostream *out)
{
    *out << param.name;
}

class WorkerContract : public testing::TestWithParam<WorkerCase>
{
protected:
    // QApplication keeps references to the count and the array, so they are declared ahead of it
    // and outlive it.
    int m_argc = 1;
    char m_name[15] = "workercontract";
    char *m_argv[2] = {m_name, nullptr};
    QApplication m_application{m_argc, m_argv};
    testing_support::TemporarySettings m_settings;
};

// The worker's context is made once per process: each case runs in a process
// of its own, as CTest runs them.
TEST_P(WorkerContract, TheWorkersContextSetsUpTheLoggingTheConfiguratorSaved)
{
    const WorkerCase &param = GetParam();
    {
        // The dialog and its context end with this block, before the worker's context is made.
        AppContextClientConfig configurator;
        zqnprefs dialog(configurator);
        dialog.form().enableDatasourceLogging->setChecked(param.ticked);
        dialog.form().datasourceLogLevel->setCurrentIndex(param.levelItem);
        dialog.form().saveAndapply->click();
    }

    // As the worker does before its context loads the logging configuration.
    log4cplus::registerNetworkAppender();
    AppContextDataSourceWorker &worker = AppContextDataSourceWorker::instance();

    int debugOutput = 0;
    int network = 0;
    int rollingFile = 0;
    int silent = 0;
    const log4cplus::SharedAppenderPtrList appenders = log4cplus::Logger::getRoot().getAllAppenders();
    // Each appender is held against all four types. One of another type would raise the total
    // checked below, but none of the counters.
    for (const log4cplus::SharedAppenderPtr &appender : appenders) {
        if (dynamic_cast<quillmere::logging::DebugOutputAppender *>(appender.get()))
            ++debugOutput;
        if (dynamic_cast<log4cplus::NetworkAppender *>(appender.get()))
            ++network;
        if (dynamic_cast<log4cplus::RollingFileAppender *>(appender.get()))
            ++rollingFile;
        if (dynamic_cast<log4cplus::NullAppender *>(appender.get()))
            ++silent;
    }
    // With nothing ticked, the lines go to an appender that drops them.
    EXPECT_EQ(appenders.size(), param.ticked ? 3u : 1u);
    EXPECT_EQ(silent, param.ticked ? 0 : 1);
    EXPECT_EQ(rollingFile, param.ticked ? 1 : 0);
    EXPECT_EQ(debugOutput, param.ticked ? 1 : 0);
    EXPECT_EQ(network, param.ticked ? 1 : 0);
    // The level is carried over even with logging off: the second case expects 40000 beside the
    // appender that drops everything.
    EXPECT_EQ(log4cplus::Logger::getRoot().getLogLevel(), param.level);
    EXPECT_EQ(worker.isNetworkAppenderEnabled(), param.ticked);
    EXPECT_EQ(worker.getAppenderInfo(quillmere::logging::AppenderKind::RollingFile).getFileName(),
              m_settings.path("appdata") + QStringLiteral("/Quillmere/ZQN-SCAN/Debug/zqnScanDS.log"));
}

INSTANTIATE_TEST_SUITE_P(Cases, WorkerContract,
                         testing::Values(WorkerCase{"LoggingOnAtDebug", true, 5, 10000},
                                         WorkerCase{"LoggingOffAtError", false, 2, 40000}),
                         [](const testing::TestParamInfo<WorkerCase> &info) { return std::string(info.param.name); });

} // namespace
