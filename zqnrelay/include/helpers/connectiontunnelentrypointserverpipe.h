/*
 * Supplies what the pipe server base leaves to overrides: its pipe names and the start of a
 * client's thread.
 */
#pragma once

#include "connection/connectionserverpipe.h"

#include <optional>

// The data-source server on the session's named pipe
// "\\.\pipe\<ServerPipeName>\session_<session id>".
class ConnectionTunnelEntryPointServerPipe : public quillmere::connection::ConnectionServerPipe
{
public:
    // Takes ownership of `record`; the caller no longer holds it after the call.
    void startClientThread(std::unique_ptr<quillmere::connection::ServerClientRecord> record) override;
    std::wstring getPipeBaseName() override;
    std::wstring getFullPipeName() override;

private:
    // Without a value until a name is stored, so an unset name differs from an empty one.
    std::optional<std::wstring> m_pipeBaseName;
    std::optional<std::wstring> m_fullPipeName;
};
