// The worker's DSM against the stand-in DSM and the test scanner: whatever the
// host's triplets left open is undone before the DSM is closed.
#include "helpers/dsmwrapper.h"
#include "support/loggercapture.h"
#include "support/twainsandbox.h"

#include "platform/windowmessages.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using testing_support::LoggerCapture;

// How far the host's triplets took the source before the worker ends.
enum class HostLeft { Nothing, SourceOpen, SourceEnabled };

// One row of the table below. The settings are the text of the scanner's settings file, and the
// lines are compared as a whole vector, so a missing, extra or reordered line fails the case.
struct EndCase
{
    const char *name;
    const char *settings;
    HostLeft left;
    // What closing logs, after the DSM's start, in this order.
    std::vector<std::string> lines;
};

// Googletest finds this overload by argument-dependent lookup and prints the case's name instead
// of a dump of its bytes.
void PrintTo(const EndCase &end, std::ostream *out)
{
    *out << end.name;
}

class DsmWrapperEnd : public ::testing::TestWithParam<EndCase>
{
protected:
    // The lines expected here are of level INFO, so the level is set explicitly rather than
    // inherited. Loggers are shared by the whole process, and NOT_SET hands the choice back to the
    // parent logger for later tests.
    void SetUp() override { log4cplus::Logger::getInstance("DSMBase").setLogLevel(log4cplus::INFO_LOG_LEVEL); }
    void TearDown() override { log4cplus::Logger::getInstance("DSMBase").setLogLevel(log4cplus::NOT_SET_LOG_LEVEL); }

    // The host's triplets as the worker executes them.
    TW_UINT16 openSource()
    {
        m_source = TW_IDENTITY{};
        std::strcpy(m_source.ProductName, "Scanner");
        // The DSM gets a copy to write into. The Id alone is taken back, so the identity that
        // later triplets pass as their destination stays as the host built it.
        TW_IDENTITY opened = m_source;
        const TW_UINT16 result = m_dsm.callTriplet(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &opened);
        m_source.Id = opened.Id;
        return result;
    }

    TW_UINT16 enableSource()
    {
        TW_USERINTERFACE userInterface{FALSE, TRUE, 0};
        return m_dsm.callTriplet(&m_source, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &userInterface);
    }

    // Declared before the wrapper, hence destroyed after it: the wrapper's destructor still finds
    // the sandbox in place.
    TwainSandbox m_sandbox;
    DsmWrapper m_dsm;
    TW_IDENTITY m_source{};
};

TEST_P(DsmWrapperEnd, UndoesWhatTheHostLeftOpenBeforeTheDsmCloses)
{
    const EndCase &end = GetParam();
    m_sandbox.addScanner("scanner", end.settings);
    ASSERT_TRUE(m_dsm.start(0));
    // The two conditions build on each other. SourceOpen passes the first, SourceEnabled passes
    // both and so opens before it enables, and Nothing passes neither.
    if (end.left != HostLeft::Nothing) {
        ASSERT_EQ(openSource(), TWRC_SUCCESS);
    }
    if (end.left == HostLeft::SourceEnabled) {
        ASSERT_EQ(enableSource(), TWRC_SUCCESS);
    }
    dropPostedMessages();

    // Capturing starts after opening and enabling, which keeps their log lines out of the
    // comparison.
    LoggerCapture log("DSMBase");
    m_dsm.close();
    dropPostedMessages();
    EXPECT_EQ(log.lines(), end.lines);
    EXPECT_EQ(m_dsm.state(), 1) << "the DSM is closed and stays loaded";
}

// Level, a space, then the message, as the capture returns them. A changed log text in the wrapper
// has to be changed here too.
const std::string disabled = "INFO Datasource disabled";
const std::string closed = "INFO Data source successfully closed";
const std::string disconnected = "INFO Successfully disconnected the DSM";

// The expected lines grow with the state reached: one without a source, two once it is open, three
// once it is enabled. The lambda turns the case names into test names, so they must be unique and
// consist of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, DsmWrapperEnd,
    ::testing::Values(EndCase{"no_source", "ProductName=Scanner\n", HostLeft::Nothing, {disconnected}},
                      EndCase{"source_open", "ProductName=Scanner\n", HostLeft::SourceOpen, {closed, disconnected}},
                      EndCase{"enabled_without_pages",
                              "ProductName=Scanner\nPages=0\nCloseRequestAfterLastPage=false\n",
                              HostLeft::SourceEnabled,
                              {disabled, closed, disconnected}},
                      // The source has said a page is ready: it refuses to be disabled until
                      // its transfers have ended.
                      EndCase{"page_ready",
                              "ProductName=Scanner\nPages=1\n",
                              HostLeft::SourceEnabled,
                              {disabled, closed, disconnected}},
                      EndCase{"pages_pending",
                              "ProductName=Scanner\nPages=3\n",
                              HostLeft::SourceEnabled,
                              {disabled, closed, disconnected}}),
    [](const ::testing::TestParamInfo<EndCase> &info) { return info.param.name; });

// The counterpart to the enabled cases above: the host disables and closes the source itself, so
// closing logs one line instead of three.
TEST(DsmWrapper, ASourceTheHostClosedItselfIsNotClosedAgain)
{
    TwainSandbox sandbox;
    sandbox.addScanner("scanner", "ProductName=Scanner\nPages=0\nCloseRequestAfterLastPage=false\n");
    DsmWrapper dsm;
    ASSERT_TRUE(dsm.start(0));
    TW_IDENTITY source{};
    ASSERT_EQ(dsm.callTriplet(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source), TWRC_SUCCESS);
    TW_USERINTERFACE userInterface{FALSE, TRUE, 0};
    ASSERT_EQ(dsm.callTriplet(&source, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &userInterface), TWRC_SUCCESS);
    ASSERT_EQ(dsm.callTriplet(&source, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &userInterface), TWRC_SUCCESS);
    ASSERT_EQ(dsm.callTriplet(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source), TWRC_SUCCESS);

    LoggerCapture log("DSMBase");
    dsm.close();
    EXPECT_EQ(log.lines(), std::vector<std::string>{"INFO Successfully disconnected the DSM"});
}

TEST(DsmWrapper, WithoutADsmTheStartFailsWithItsReason)
{
    // All three variables point to the same empty folder, so a lookup through any of them finds no
    // DSM.
    QTemporaryDir empty;
    for (const char *variable : {"ZQN_SYSTEM_WINDOWS_DIR", "ZQN_SYSTEM_DIR", "ZQN_WINDOWS_DIR"})
        setenv(variable, qPrintable(empty.path()), 1);
    LoggerCapture log("initialization");
    DsmWrapper dsm;
    // EXPECT rather than ASSERT, because an early return would skip the loop below and leave the
    // variables set for later tests in this process.
    EXPECT_FALSE(dsm.start(0));
    for (const char *variable : {"ZQN_SYSTEM_WINDOWS_DIR", "ZQN_SYSTEM_DIR", "ZQN_WINDOWS_DIR"})
        unsetenv(variable);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"FATAL Could not init DSM"});
    // Zero, not the 1 that a closed but still loaded DSM reports in the cases above.
    EXPECT_EQ(dsm.state(), 0);
}

} // namespace
