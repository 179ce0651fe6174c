#pragma once

#include "utilities/sourcelocation.h"

#include <log4cplus/logger.h>
#include <log4cplus/loglevel.h>
#include <log4cplus/tstring.h>

#include <string>

namespace quillmere::logging {

// One line per packet read, written or queued, and back-pressure waits.
constexpr log4cplus::LogLevel PKDBG_LOG_LEVEL = 5000;
// The scanner test's DSM state messages: shown whenever anything is.
constexpr log4cplus::LogLevel STATE_LOG_LEVEL = 55000;

const log4cplus::tstring &pkdbgToString(log4cplus::LogLevel level);
log4cplus::LogLevel pkdbgFromString(const log4cplus::tstring &text);
const log4cplus::tstring &stateToString(log4cplus::LogLevel level);
log4cplus::LogLevel stateFromString(const log4cplus::tstring &text);

// Teaches log4cplus the names of our two levels; safe to call any number of
// times from any thread.
void registerLogLevels();

// Logs `text` at `level` (any level, also those log4cplus's macros cannot name)
// as written at `where`: by default the line that calls this.
void logAt(const log4cplus::Logger &logger, log4cplus::LogLevel level, const std::string &text,
           common::SourceLocation where = common::SourceLocation::current());

// Logs at the packet debugging level, as written at the calling line.
inline void logPkdbg(const log4cplus::Logger &logger, const std::string &text,
                     common::SourceLocation where = common::SourceLocation::current())
{
    logAt(logger, PKDBG_LOG_LEVEL, text, where);
}

} // namespace quillmere::logging
