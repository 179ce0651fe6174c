#pragma once

#include "connection/connectionclientpipe.h"

#include <optional>
#include <string>

namespace quillmere::connection {

// A client on the pipe "\\.\pipe\<base name>\session_<session id>" of this
// process's session, as every program here serves its pipes per session; or on
// the full name that a connection string beginning "\\" gives.
class ConnectionClientSessionPipe : public ConnectionClientPipe
{
public:
    void setPipeBaseName(const std::wstring &baseName) override { m_pipeBaseName = baseName; }
    std::optional<std::wstring> getPipeBaseName() const override { return m_pipeBaseName; }
    std::optional<std::wstring> getFullPipeName() override;

private:
    std::optional<std::wstring> m_pipeBaseName;
};

} // namespace quillmere::connection
