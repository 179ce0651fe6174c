/*
 * Hands out loggers by name while limiting how many new ones names can create, since a logger once
 * created stays registered with log4cplus. When the allowance is used up, a new name gets its
 * closest existing ancestor instead.
 */
#include "packet/replayloggers.h"

namespace quillmere::packet {

ReplayLoggers::ReplayLoggers(std::size_t maxNewNames)
    : m_maxNewNames(maxNewNames)
{}

ReplayLoggers &ReplayLoggers::process()
{
    static ReplayLoggers loggers(DefaultMaxNewNames);
    return loggers;
}

log4cplus::Logger ReplayLoggers::loggerFor(const log4cplus::tstring &name)
{
    // The existence check and the counter belong together; without the lock two threads could both
    // take the last free place.
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (log4cplus::Logger::exists(name))
        return log4cplus::Logger::getInstance(name);
    if (m_newNames < m_maxNewNames) {
        ++m_newNames;
        return log4cplus::Logger::getInstance(name);
    }
    return nearestExisting(name);
}

log4cplus::Logger ReplayLoggers::nearestExisting(const log4cplus::tstring &name)
{
    // "a.b.c" tries "a.b", then "a", then falls to the root. Stopping at dot 0 also keeps dot - 1
    // from wrapping.
    for (auto dot = name.rfind(LOG4CPLUS_TEXT('.')); dot != log4cplus::tstring::npos && dot > 0;
         dot = name.rfind(LOG4CPLUS_TEXT('.'), dot - 1)) {
        const log4cplus::tstring ancestor = name.substr(0, dot);
        if (log4cplus::Logger::exists(ancestor))
            return log4cplus::Logger::getInstance(ancestor);
    }
    return log4cplus::Logger::getRoot();
}

} // namespace quillmere::packet
