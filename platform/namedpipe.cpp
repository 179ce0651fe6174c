/*
 * Turns Windows pipe names into socket paths and hands the work on to the unixsocket functions.
 * Creating and opening both go through namedPipePath, so server and client reach the same socket
 * for a name, and a rejected name ends in ERROR_INVALID_PARAMETER before any socket call.
 */
#include "platform/namedpipe.h"

#include "platform/lasterror.h"
#include "platform/runtimedirectory.h"
#include "platform/textcodec.h"
#include "platform/unixsocket.h"
#include "platform/windowserror.h"

namespace platform {

namespace {

const std::wstring PipePrefix = L"\\\\.\\pipe\\";

// A ".." would climb out of the pipe folder, and a "/" would add a level the pipe name does not
// have.
bool isSafePart(const std::wstring &part)
{
    return !part.empty() && part != L"." && part != L".." && part.find(L'/') == std::wstring::npos
           && part.find(L'\0') == std::wstring::npos;
}

Handle invalidName()
{
    setLastError(ERROR_INVALID_PARAMETER);
    return {};
}

} // namespace

std::string namedPipePath(const std::wstring &pipeName)
{
    if (pipeName.compare(0, PipePrefix.size(), PipePrefix) != 0)
        return {};
    std::string path = runtimeDirectory() + "/pipe";
    std::size_t start = PipePrefix.size();
    for (;;) {
        const std::size_t end = pipeName.find(L'\\', start);
        // For the last part end is npos, and substr stops at the end of the name. "\\.\pipe\a\b"
        // gives "<runtime>/pipe/a/b"; a trailing backslash leaves an empty part and is rejected.
        const std::wstring part = pipeName.substr(start, end - start);
        if (!isSafePart(part))
            return {};
        path += "/" + utf8FromWide(part);
        if (end == std::wstring::npos)
            return path;
        start = end + 1;
    }
}

Handle createNamedPipeListener(const std::wstring &pipeName)
{
    const std::string path = namedPipePath(pipeName);
    return path.empty() ? invalidName() : unixsocket::listenOn(path, Handle::Kind::Stream);
}

Handle acceptNamedPipeClient(const Handle &listener)
{
    return unixsocket::acceptSameUser(listener);
}

Handle openNamedPipe(const std::wstring &pipeName)
{
    const std::string path = namedPipePath(pipeName);
    return path.empty() ? invalidName() : unixsocket::connectTo(path, Handle::Kind::Stream);
}

} // namespace platform
