#include "platform/foregroundwindow.h"

#include "platform/runtimedirectory.h"
#include "platform/unixsocket.h"

#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

std::string targetPath(std::uint32_t handle)
{
    return runtimeDirectory() + "/foreground/session_" + std::to_string(currentSessionId()) + "/"
           + std::to_string(handle);
}

} // namespace

// The process id is the handle: one target per process, and no two live
// processes share it.
ForegroundTarget::ForegroundTarget()
    : m_path(targetPath(static_cast<std::uint32_t>(::getpid())))
    , m_listener(unixsocket::listenOn(m_path, Handle::Kind::Stream))
{
    // Never blocking: a wake-up without a request waiting takes nothing.
    if (m_listener.isValid() && ::fcntl(m_listener.descriptor(), F_SETFL, O_NONBLOCK) == 0)
        m_handle = static_cast<std::uint32_t>(::getpid());
}

ForegroundTarget::~ForegroundTarget()
{
    if (m_listener.close())
        ::unlink(m_path.c_str());
}

int ForegroundTarget::descriptor() const
{
    return m_handle != 0 ? m_listener.descriptor() : -1;
}

bool ForegroundTarget::takeRequest()
{
    return m_handle != 0 && unixsocket::acceptSameUser(m_listener).isValid();
}

bool bringToForeground(std::uint32_t handle)
{
    return handle != 0 && unixsocket::connectTo(targetPath(handle), Handle::Kind::Stream).isValid();
}

} // namespace platform
