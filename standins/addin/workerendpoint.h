#pragma once

#include "platform/event.h"
#include "platform/peersocket.h"

#include <cstdint>
#include <string>
#include <vector>

// Where the add-in's workers reach it: its named pipe, or a TCP port on the
// loopback interface unless another address is asked for. It tells each worker
// so on its command line and hands out the connections as they come; whose a
// connection is, its first packet says, and the process that made it shows.
class WorkerEndpoint
{
public:
    struct Settings
    {
        // The worker's connection method: "Pipe" or "TcpIp".
        std::string method = "Pipe";
        std::string pipeBaseName = "zqnaddin";
        std::string tcpHost = "127.0.0.1";
        // 0: a free port.
        std::uint16_t tcpPort = 0;
    };

    explicit WorkerEndpoint(Settings settings);

    // False when it cannot listen.
    bool listen();
    // The next connection; invalid once `stop` was called or the listener failed.
    platform::PeerSocket accept() const;
    // Ends `accept`, also a call that waits in another thread.
    void stop();
    // Refuses the connections still to come; only once nothing accepts any more.
    void close();
    // A worker's command line after the program: the method, the connection
    // string and the connection id.
    std::vector<std::string> workerArguments(std::uint32_t connectionId) const;
    // The method and the connection string.
    std::string description() const;

private:
    bool isTcp() const { return m_settings.method == "TcpIp"; }
    platform::PeerSocket listenPipe() const;
    platform::PeerSocket listenTcp();

    Settings m_settings;
    std::string m_connectionString;
    platform::PeerSocket m_listener;
    platform::Event m_stop{platform::Event::Reset::Manual};
};
