#pragma once

#include "connection/connectionclientvirtualchannel.h"

#include <optional>

// The tunnel client over the session's virtual channel to the client add-in.
class ConnectionTunnelEntryPointClientVirtualChannel : public quillmere::connection::ConnectionClientVirtualChannel
{
public:
    bool connectDataSource(int connectionId) override;
    // A channel has no address: the text is ignored.
    bool setConnectionString(const std::wstring &connectionString) override;

    void setChannelName(const std::string &name) override { m_channelName = name; }
    std::string getChannelName() const override;

protected:
    void startThreadPair() override;

private:
    mutable std::optional<std::string> m_channelName;
};
