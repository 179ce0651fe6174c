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
    ~ConnectionServerPipe() override;

    // Fails with "Pipe Connection Server error at creating Pipe." while another
    // server serves the name.
    void initConnection_StartServerThread() override;
    void resetListener() override;
    // A ConnectionPipe marked as the server end.
    std::unique_ptr<ConnectionBase> createConnection() override;

    virtual std::wstring getPipeBaseName() = 0;
    // "\\.\pipe\" + the base name, made on first use; empty without a base name.
    virtual std::wstring getFullPipeName();

protected:
    virtual void startThread(std::unique_ptr<ServerClientRecord> record);

private:
    static void serverThreadFunction(ServerClientRecord record);

    platform::Handle m_listener;
    std::wstring m_fullPipeName;
    // The name as served, for the accept thread's log lines: that thread calls no
    // virtual of a server that may be going away.
    std::string m_servedName;
};

} // namespace quillmere::connection
