#pragma once

#include "support/loggercapture.h"
#include "utilities/loglevels.h"

#include <string>

namespace testing_support {

// The logger "callsite" with every level let through, captured as
// "<level> <file>:<line> <message>": for helpers that log on behalf of their caller.
struct CallSiteCapture
{
    CallSiteCapture()
    {
        quillmere::logging::registerLogLevels();
        logger.setLogLevel(log4cplus::TRACE_LOG_LEVEL);
    }
    ~CallSiteCapture() { logger.setLogLevel(log4cplus::NOT_SET_LOG_LEVEL); }

    // The captured line for `text` logged at `level` from `line` of `file` (a base name).
    static std::string at(const char *level, const char *file, int line, const std::string &text)
    {
        return std::string(level) + " " + file + ":" + std::to_string(line) + " " + text;
    }

    log4cplus::Logger logger = log4cplus::Logger::getInstance("callsite");
    LoggerCapture capture{"callsite", "%p %b:%L %m"};
};

} // namespace testing_support
