#pragma once

#include "utilities/sourcelocation.h"

#include <log4cplus/logger.h>

#include <functional>

// How every thread of the connection layer ends when something goes wrong: the
// exception is logged, and nothing escapes the thread.
namespace quillmere::connection {

// Runs `body`; a ConnectionDisconnectException is logged at `disconnectLevel` as
// "Client disconnected ... exiting thread!", any other exception at FATAL with its
// text, as written at the calling line. False when the body ended with an
// exception.
bool runLoggingExceptions(const log4cplus::Logger &logger, log4cplus::LogLevel disconnectLevel,
                          const std::function<void()> &body,
                          common::SourceLocation where = common::SourceLocation::current());

// A fault of the program itself, such as deleting an object whose threads still
// run: logged at FATAL and written to standard error (the process may have no
// log appender yet), then the process ends. The log line names the calling line.
[[noreturn]] void endProcessForFault(const log4cplus::Logger &logger, const char *text,
                                     common::SourceLocation where = common::SourceLocation::current());

} // namespace quillmere::connection
