#pragma once

#include "platform/handle.h"

#include <cstdint>
#include <string>

// SetForegroundWindow and ShowWindow(SW_RESTORE) for the window of another
// process of the session. A process whose window others may bring to the front
// listens as a ForegroundTarget; the handle it publishes is all another process
// needs to ask. A request is a connection to the Unix socket
// <runtime>/foreground/session_<sid>/<handle>, accepted from the same user only.
namespace platform {

class ForegroundTarget
{
public:
    ForegroundTarget();
    ~ForegroundTarget();
    ForegroundTarget(const ForegroundTarget &) = delete;
    ForegroundTarget &operator=(const ForegroundTarget &) = delete;

    // 0 when the target could not listen, and no request can reach it.
    std::uint32_t handle() const { return m_handle; }
    // Readable while a request waits; -1 without a target.
    int descriptor() const;
    // Takes one waiting request without waiting: true when one came from this user.
    bool takeRequest();

private:
    std::uint32_t m_handle = 0;
    std::string m_path;
    Handle m_listener;
};

// Asks the target of `handle` to bring its window to the front, restored;
// false when no target of that handle listens.
bool bringToForeground(std::uint32_t handle);

} // namespace platform
