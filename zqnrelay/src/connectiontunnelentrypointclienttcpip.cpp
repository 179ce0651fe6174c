/*
 * Connects the relay to its client over TCP, with port and host taken from the application
 * context. Connecting a data source needs no work here and reports success.
 */
#include "helpers/connectiontunnelentrypointclienttcpip.h"

#include "appcontext/appcontexttunnelentrypoint.h"
#include "threads/relaythreads.h"

using quillmere::zqnscan::AppContextTunnelEntryPoint;

bool ConnectionTunnelEntryPointClientTcpIp::connectDataSource(int)
{
    return true;
}

void ConnectionTunnelEntryPointClientTcpIp::startThreadPair()
{
    startForwarderThreads(*this, m_readerStartedEvent, m_writerStartedEvent);
}

int ConnectionTunnelEntryPointClientTcpIp::getPort() const
{
    // Asked for once and then kept in this client, so a later clearRuntimeState in the context
    // does not change it.
    if (!m_port)
        m_port = AppContextTunnelEntryPoint::instance().getClientPortToConnect();
    return *m_port;
}

std::wstring ConnectionTunnelEntryPointClientTcpIp::getHostName() const
{
    if (!m_hostName)
        m_hostName = AppContextTunnelEntryPoint::instance().getClientAddressToConnect().toStdWString();
    return *m_hostName;
}
