/*
 * Maps a channel name to a socket path in the current session's folder and leaves the socket work
 * to unixsocket, opening and listening with the message kind. An unusable name yields an empty
 * path, which both turn into ERROR_INVALID_PARAMETER.
 */
#include "platform/virtualchannel.h"

#include "platform/lasterror.h"
#include "platform/runtimedirectory.h"
#include "platform/unixsocket.h"
#include "platform/windowserror.h"

#include <poll.h>

namespace platform {

namespace {

Handle invalidName()
{
    setLastError(ERROR_INVALID_PARAMETER);
    return {};
}

} // namespace

std::string virtualChannelPath(const std::string &channelName)
{
    // A slash or a dot name would lead out of the session's folder. In session 3 the name "abc"
    // gives <runtime>/vc/session_3/abc.
    if (channelName.empty() || channelName == "." || channelName == ".." || channelName.find('/') != std::string::npos)
        return {};
    return runtimeDirectory() + "/vc/session_" + std::to_string(currentSessionId()) + "/" + channelName;
}

Handle virtualChannelOpen(const std::string &channelName)
{
    const std::string path = virtualChannelPath(channelName);
    if (path.empty())
        return invalidName();
    Handle channel = unixsocket::connectTo(path, Handle::Kind::Message);
    // Whatever kept the far end from answering, to the caller the channel is absent.
    if (!channel.isValid() && getLastError() != ERROR_INVALID_PARAMETER)
        setLastError(ERROR_FILE_NOT_FOUND);
    return channel;
}

bool virtualChannelProbe(const Handle &channel)
{
    // The zero time-out makes poll return at once. A full send buffer merely leaves POLLOUT unset
    // and still counts as success; only an error or hang-up fails.
    pollfd entry{channel.descriptor(), POLLOUT, 0};
    if (!channel.isValid() || poll(&entry, 1, 0) < 0 || (entry.revents & (POLLERR | POLLHUP | POLLNVAL))) {
        setLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    return true;
}

Handle virtualChannelListen(const std::string &channelName)
{
    const std::string path = virtualChannelPath(channelName);
    return path.empty() ? invalidName() : unixsocket::listenOn(path, Handle::Kind::Message);
}

Handle virtualChannelAccept(const Handle &listener)
{
    return unixsocket::acceptSameUser(listener);
}

} // namespace platform
