/*
 * Keeps one row of storage name, log4cplus class and used record fields per appender kind, and
 * finds a row by kind or a kind by class name.
 */
#include "appcontext/appenderkind.h"

namespace quillmere::logging {

namespace {

// Rows must follow the enumerators of AppenderKind, whose value is the index: RollingFile is 3 and
// so gets "rollingfile".
const AppenderKindTraits TRAITS[] = {
    {"console", "log4cplus::ConsoleAppender", false, false, false, false},
    {"win32debug", "log4cplus::Win32DebugAppender", false, false, false, false},
    {"file", "log4cplus::FileAppender", true, false, false, false},
    {"rollingfile", "log4cplus::RollingFileAppender", true, true, true, false},
    {"dailyrollingfile", "log4cplus::DailyRollingFileAppender", true, false, true, true},
};

} // namespace

const AppenderKindTraits &traitsOf(AppenderKind kind)
{
    return TRAITS[static_cast<int>(kind)];
}

std::optional<AppenderKind> kindOfClass(const std::optional<QString> &className)
{
    if (!className)
        return std::nullopt;
    for (AppenderKind kind : ALL_APPENDER_KINDS) {
        if (className->compare(QLatin1String(traitsOf(kind).className), Qt::CaseInsensitive) == 0)
            return kind;
    }
    return std::nullopt;
}

} // namespace quillmere::logging
