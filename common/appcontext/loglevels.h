#pragma once

#include <log4cplus/loglevel.h>
#include <log4cplus/tstring.h>

namespace quillmere::logging {

// One line per packet read, written or queued, and back-pressure waits.
constexpr log4cplus::LogLevel PKDBG_LOG_LEVEL = 5000;
// The scanner test's DSM state messages: shown whenever anything is.
constexpr log4cplus::LogLevel STATE_LOG_LEVEL = 55000;

const log4cplus::tstring &pkdbgToString(log4cplus::LogLevel level);
log4cplus::LogLevel pkdbgFromString(const log4cplus::tstring &text);
const log4cplus::tstring &stateToString(log4cplus::LogLevel level);
log4cplus::LogLevel stateFromString(const log4cplus::tstring &text);

// Teaches log4cplus our two levels and our debugger-output appender. Static
// initialisers in a static archive are dropped by the linker, so every program
// calls this at start (the application context's constructor does); it is safe
// to call any number of times from any thread.
void registerLoggingExtensions();

} // namespace quillmere::logging
