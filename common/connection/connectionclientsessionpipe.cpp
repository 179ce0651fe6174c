/*
 * Puts the session into the pipe name: base name "relay" in session 3 gives
 * "\\.\pipe\relay\session_3", kept for later calls.
 */
#include "connection/connectionclientsessionpipe.h"

#include "platform/runtimedirectory.h"

namespace quillmere::connection {

std::optional<std::wstring> ConnectionClientSessionPipe::getFullPipeName()
{
    if (m_pipeBaseName && !m_fullPipeName)
        m_fullPipeName =
            L"\\\\.\\pipe\\" + *m_pipeBaseName + L"\\session_" + std::to_wstring(platform::currentSessionId());
    return m_fullPipeName;
}

} // namespace quillmere::connection
