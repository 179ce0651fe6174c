#include "connection/exceptionlog.h"

#include "connection/connectionbase.h"

#include <log4cplus/loggingmacros.h>

#include <cstdio>
#include <cstdlib>

namespace quillmere::connection {

bool runLoggingExceptions(const log4cplus::Logger &logger, log4cplus::LogLevel disconnectLevel,
                          const std::function<void()> &body)
{
    try {
        body();
        return true;
    } catch (const ConnectionBase::ConnectionDisconnectException &) {
        if (logger.isEnabledFor(disconnectLevel))
            logger.forcedLog(disconnectLevel, "Client disconnected ... exiting thread!", __FILE__, __LINE__);
    } catch (const std::exception &e) {
        LOG4CPLUS_FATAL(logger, common::exceptionText(e));
    } catch (...) {
        LOG4CPLUS_FATAL(logger, "Exception with unknown type caugth!");
    }
    return false;
}

void endProcessForFault(const char *loggerName, const char *text)
{
    LOG4CPLUS_FATAL(log4cplus::Logger::getInstance(loggerName), text);
    std::fprintf(stderr, "%s\n", text);
    std::abort();
}

} // namespace quillmere::connection
