#pragma once

#include <log4cplus/logger.h>

// Declares a source file's `logger()`: the logger of the component `name`. It is
// made on its first use, never in a static initialiser, so no logger exists before
// the program has set logging up. Written once per source file, at namespace scope.
#define ZQN_COMPONENT_LOGGER(name) ZQN_COMPONENT_LOGGER_AS(logger, name)

// The same for a file that logs for two components, under the function name `function`.
#define ZQN_COMPONENT_LOGGER_AS(function, name)                                                                        \
    namespace {                                                                                                        \
    const log4cplus::Logger &function()                                                                                \
    {                                                                                                                  \
        static const log4cplus::Logger instance = log4cplus::Logger::getInstance(LOG4CPLUS_TEXT(name));                \
        return instance;                                                                                               \
    }                                                                                                                  \
    }
