#pragma once

#include "connection/connectionclientbase.h"

#include <string>

namespace quillmere::connection {

// A client on a static virtual channel of the current Remote Desktop session;
// its connection reads one channel message at a time.
class ConnectionClientVirtualChannel : public ConnectionClientBase
{
public:
    ConnectionClientVirtualChannel() = default;

    void initConnection(int connectionId) override;
    void shutdown() override;
    std::unique_ptr<ConnectionBase> createConnection() override;
    void closeConnection() override;

    virtual void setChannelName(const std::string &name) { m_channelName = name; }
    virtual std::string getChannelName() const { return m_channelName; }

private:
    std::string m_channelName;
    platform::Handle m_channel;
};

} // namespace quillmere::connection
