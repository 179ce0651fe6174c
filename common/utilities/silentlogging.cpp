/*
 * Keeps an unconfigured log4cplus quiet by attaching a null appender to the root logger.
 */
#include "utilities/silentlogging.h"

#include <log4cplus/logger.h>
#include <log4cplus/nullappender.h>

namespace quillmere::logging {

log4cplus::SharedAppenderPtr silentAppender()
{
    return log4cplus::SharedAppenderPtr(new log4cplus::NullAppender());
}

void silenceUnconfiguredLogging()
{
    log4cplus::Logger root = log4cplus::Logger::getRoot();
    // Appenders already present are kept, and a second call adds nothing.
    if (root.getAllAppenders().empty())
        root.addAppender(silentAppender());
}

} // namespace quillmere::logging
