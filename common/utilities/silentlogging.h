#pragma once

#include <log4cplus/appender.h>

namespace quillmere::logging {

// An appender that takes every line and writes it nowhere.
log4cplus::SharedAppenderPtr silentAppender();

// Gives the root logger the silent appender when it has no appender at all:
// lines that nothing was configured to take then go nowhere, where log4cplus
// would tell standard error that it was never configured. For programs and
// libraries that log through the runtime without configuring logging.
void silenceUnconfiguredLogging();

} // namespace quillmere::logging
