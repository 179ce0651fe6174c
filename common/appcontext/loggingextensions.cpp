/*
 * Registers the log levels and the appender once per process; concurrent callers wait until the
 * first registration has finished.
 */
#include "appcontext/loggingextensions.h"

#include "appcontext/debugoutputappender.h"
#include "utilities/loglevels.h"

#include <mutex>

namespace quillmere::logging {

void registerLoggingExtensions()
{
    static std::once_flag once;
    std::call_once(once, [] {
        registerLogLevels();
        registerDebugOutputAppender();
    });
}

} // namespace quillmere::logging
