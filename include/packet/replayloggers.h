#pragma once

#include <log4cplus/logger.h>

#include <cstddef>
#include <mutex>

namespace quillmere::packet {

// The loggers through which events that peers sent are logged here. A peer
// chooses the logger names, and each logger, once made, lives as long as the
// process: only so many new names get loggers of their own. An event of any
// other new name goes through the nearest logger that exists (its closest
// dotted ancestor, or the root), which decides its level and appenders as the
// new logger would have inherited them; the event keeps its own name, so its
// line still shows which component of the peer logged it.
class ReplayLoggers
{
public:
    static constexpr std::size_t DefaultMaxNewNames = 1000;

    explicit ReplayLoggers(std::size_t maxNewNames);
    ReplayLoggers(const ReplayLoggers &) = delete;
    ReplayLoggers &operator=(const ReplayLoggers &) = delete;

    // The loggers of this process's replayed events.
    static ReplayLoggers &process();

    log4cplus::Logger loggerFor(const log4cplus::tstring &name);

private:
    static log4cplus::Logger nearestExisting(const log4cplus::tstring &name);

    const std::size_t m_maxNewNames;
    std::mutex m_mutex;
    std::size_t m_newNames = 0;
};

} // namespace quillmere::packet
