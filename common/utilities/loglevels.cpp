/*
 * Adds two named levels to log4cplus and logs at levels chosen at run time. registerLogLevels()
 * gives the level manager a pair of conversions for each level. The manager asks its conversions
 * in turn and takes an empty name or NOT_SET_LOG_LEVEL as a sign to try the next, so each function
 * answers only for its own level.
 */
#include "utilities/loglevels.h"

#include <mutex>

namespace quillmere::logging {

namespace {

// The conversions return references, so the empty name has to outlive the call, as this static
// does.
const log4cplus::tstring &noName()
{
    static const log4cplus::tstring empty;
    return empty;
}

const log4cplus::tstring PKDBG_NAME = LOG4CPLUS_TEXT("PKDBG");
const log4cplus::tstring STATE_NAME = LOG4CPLUS_TEXT("STATE");

} // namespace

const log4cplus::tstring &pkdbgToString(log4cplus::LogLevel level)
{
    return level == PKDBG_LOG_LEVEL ? PKDBG_NAME : noName();
}

log4cplus::LogLevel pkdbgFromString(const log4cplus::tstring &text)
{
    return text == PKDBG_NAME ? PKDBG_LOG_LEVEL : log4cplus::NOT_SET_LOG_LEVEL;
}

const log4cplus::tstring &stateToString(log4cplus::LogLevel level)
{
    return level == STATE_LOG_LEVEL ? STATE_NAME : noName();
}

log4cplus::LogLevel stateFromString(const log4cplus::tstring &text)
{
    return text == STATE_NAME ? STATE_LOG_LEVEL : log4cplus::NOT_SET_LOG_LEVEL;
}

void registerLogLevels()
{
    // Each push adds another entry to the manager's lists, so a repeated run would leave
    // duplicates there.
    static std::once_flag once;
    std::call_once(once, [] {
        log4cplus::LogLevelManager &levels = log4cplus::getLogLevelManager();
        levels.pushToStringMethod(pkdbgToString);
        levels.pushFromStringMethod(pkdbgFromString);
        levels.pushToStringMethod(stateToString);
        levels.pushFromStringMethod(stateFromString);
    });
}

void logAt(const log4cplus::Logger &logger, log4cplus::LogLevel level, const std::string &text,
           common::SourceLocation where)
{
    // forcedLog() does not test the level itself, so the test has to come first.
    if (logger.isEnabledFor(level))
        logger.forcedLog(level, text, where.file, where.line, where.function);
}

} // namespace quillmere::logging
