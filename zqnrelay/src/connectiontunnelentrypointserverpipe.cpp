/*
 * Names the session's pipe and starts the threads for each data source that connects to it,
 * handing on ownership of the client record.
 */
#include "helpers/connectiontunnelentrypointserverpipe.h"

#include "appcontext/appcontexttunnelentrypoint.h"
#include "platform/runtimedirectory.h"
#include "threads/relaythreads.h"

void ConnectionTunnelEntryPointServerPipe::startClientThread(
    std::unique_ptr<quillmere::connection::ServerClientRecord> record)
{
    startDataSourceThreads(*this, std::move(record));
}

std::wstring ConnectionTunnelEntryPointServerPipe::getPipeBaseName()
{
    if (!m_pipeBaseName)
        m_pipeBaseName = quillmere::zqnscan::AppContextTunnelEntryPoint::instance().getServerPipeName().toStdWString();
    return *m_pipeBaseName;
}

std::wstring ConnectionTunnelEntryPointServerPipe::getFullPipeName()
{
    // Every session's relay has a pipe of its own; a data source connects to its session's.
    if (!m_fullPipeName) {
        // An empty base name gives an empty full name instead of a pipe path with a gap in it.
        // Base name "scan" in session 3 gives \\.\pipe\scan\session_3, kept for later calls.
        const std::wstring baseName = getPipeBaseName();
        m_fullPipeName = baseName.empty() ? std::wstring()
                                          : L"\\\\.\\pipe\\" + baseName + L"\\session_"
                                                + std::to_wstring(platform::currentSessionId());
    }
    return *m_fullPipeName;
}
