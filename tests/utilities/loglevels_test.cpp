#include "utilities/loglevels.h"

#include "loggercapture.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

// A logger that lets every level through, captured as "<level> <file>:<line> <message>".
struct CallSiteCapture
{
    CallSiteCapture()
    {
        quillmere::logging::registerLogLevels();
        logger.setLogLevel(log4cplus::TRACE_LOG_LEVEL);
    }
    ~CallSiteCapture() { logger.setLogLevel(log4cplus::NOT_SET_LOG_LEVEL); }

    log4cplus::Logger logger = log4cplus::Logger::getInstance("callsite");
    LoggerCapture capture{"callsite", "%p %b:%L %m"};
};

std::string at(int line, const std::string &text)
{
    return "loglevels_test.cpp:" + std::to_string(line) + " " + text;
}

} // namespace

TEST(LogLevels, PkdbgAndOtherLevelsNameTheCallingLine)
{
    CallSiteCapture site;
    quillmere::logging::logPkdbg(site.logger, "packet 7 queued");
    const int pkdbgLine = __LINE__ - 1;
    quillmere::logging::logAt(site.logger, quillmere::logging::STATE_LOG_LEVEL, "state 4");
    const int stateLine = __LINE__ - 1;

    EXPECT_EQ(site.capture.lines(), (std::vector<std::string>{"PKDBG " + at(pkdbgLine, "packet 7 queued"),
                                                              "STATE " + at(stateLine, "state 4")}));
}

TEST(LogLevels, ADisabledLevelLogsNothing)
{
    CallSiteCapture site;
    site.logger.setLogLevel(log4cplus::DEBUG_LOG_LEVEL);
    quillmere::logging::logPkdbg(site.logger, "packet 7 queued");
    EXPECT_TRUE(site.capture.lines().empty());
}
