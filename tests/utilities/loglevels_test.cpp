/*
 * Logs through the level helpers into a capturing logger and compares the captured lines,
 * including the source line of each call.
 */
#include "utilities/loglevels.h"

#include "support/callsitecapture.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

std::string at(const char *level, int line, const std::string &text)
{
    return CallSiteCapture::at(level, "loglevels_test.cpp", line, text);
}

} // namespace

TEST(LogLevels, PkdbgAndOtherLevelsNameTheCallingLine)
{
    CallSiteCapture site;
    quillmere::logging::logPkdbg(site.logger, "packet 7 queued");
    // Refers to the call directly above, so nothing may be inserted between the two.
    const int pkdbgLine = __LINE__ - 1;
    quillmere::logging::logAt(site.logger, quillmere::logging::STATE_LOG_LEVEL, "state 4");
    const int stateLine = __LINE__ - 1;

    EXPECT_EQ(site.capture.lines(),
              (std::vector<std::string>{at("PKDBG", pkdbgLine, "packet 7 queued"), at("STATE", stateLine, "state 4")}));
}

TEST(LogLevels, ADisabledLevelLogsNothing)
{
    CallSiteCapture site;
    // Records below the threshold are dropped, so an empty capture also shows that PKDBG ranks
    // below DEBUG.
    site.logger.setLogLevel(log4cplus::DEBUG_LOG_LEVEL);
    quillmere::logging::logPkdbg(site.logger, "packet 7 queued");
    EXPECT_TRUE(site.capture.lines().empty());
}
