/*
 * Carries the tunnel over a virtual channel: there is no data source to connect and no connection
 * string to keep, so both calls accept what they get and ignore it.
 */
#include "helpers/connectiontunnelentrypointclientvirtualchannel.h"

#include "appcontext/appcontexttunnelentrypoint.h"
#include "threads/relaythreads.h"

bool ConnectionTunnelEntryPointClientVirtualChannel::connectDataSource(int)
{
    return true;
}

void ConnectionTunnelEntryPointClientVirtualChannel::startThreadPair()
{
    startForwarderThreads(*this, m_readerStartedEvent, m_writerStartedEvent);
}

bool ConnectionTunnelEntryPointClientVirtualChannel::setConnectionString(const std::wstring &)
{
    return true;
}

std::string ConnectionTunnelEntryPointClientVirtualChannel::getChannelName() const
{
    // Asked of the context once; later calls return the kept name.
    if (!m_channelName)
        m_channelName = quillmere::zqnscan::AppContextTunnelEntryPoint::instance().getVirtualChannelName();
    return *m_channelName;
}
