#pragma once

#include <log4cplus/logger.h>
#include <string>

// Logs at the packet debugging level (PKDBG), which log4cplus's macros cannot name.
void logPkdbg(const log4cplus::Logger &logger, const std::string &text);
