#pragma once

#include "connection/connectionserverbase.h"

#include <string>

namespace quillmere::connection {

// Serves a named pipe: any number of clients, each on its own pipe end. Only
// processes of the same user get through.
class ConnectionServerPipe : public ConnectionServerBase
{
public:
    ConnectionServerPipe() = default;

    // Fails with "Pipe Connection Server error at creating Pipe." while another
    // server serves the name.
    void initConnection_StartServerThread() override;
    void resetListener() override;
    // A ConnectionPipe marked as the server end.
    std::unique_ptr<ConnectionBase> createConnection() override;

    virtual std::wstring getPipeBaseName() = 0;
    // "\\.\pipe\" + the base name, made on first use; empty without a base name.
    virtual std::wstring getFullPipeName();

private:
    platform::Handle m_listener;
    std::wstring m_fullPipeName;
};

} // namespace quillmere::connection
