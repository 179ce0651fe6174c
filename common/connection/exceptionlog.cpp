/*
 * Turns exceptions that would leave a thread's body into log entries, and ends the process on
 * faults that cannot be survived.
 */
#include "connection/exceptionlog.h"

#include "connection/connectionbase.h"
#include "utilities/loglevels.h"

#include <cstdio>
#include <cstdlib>

namespace quillmere::connection {

// True only when the body returned normally; the accept thread logs its stopped line on that.
// Disconnects are caught first, so they get the caller's level instead of FATAL.
bool runLoggingExceptions(const log4cplus::Logger &logger, log4cplus::LogLevel disconnectLevel,
                          const std::function<void()> &body, common::SourceLocation where)
{
    try {
        body();
        return true;
    } catch (const ConnectionBase::ConnectionDisconnectException &) {
        logging::logAt(logger, disconnectLevel, "Client disconnected ... exiting thread!", where);
    } catch (const std::exception &e) {
        logging::logAt(logger, log4cplus::FATAL_LOG_LEVEL, common::exceptionText(e), where);
    } catch (...) {
        logging::logAt(logger, log4cplus::FATAL_LOG_LEVEL, "Exception with unknown type caugth!", where);
    }
    return false;
}

void endProcessForFault(const log4cplus::Logger &logger, const char *text, common::SourceLocation where)
{
    logging::logAt(logger, log4cplus::FATAL_LOG_LEVEL, text, where);
    std::fprintf(stderr, "%s\n", text);
    // abort runs no destructors, so the text is written out beforehand.
    std::abort();
}

} // namespace quillmere::connection
