/*
 * Starts the threads for a data source connected over TCP, handing on its record, and keeps the
 * port it first read from the context.
 */
#include "helpers/connectiontunnelentrypointservertcpip.h"

#include "appcontext/appcontexttunnelentrypoint.h"
#include "threads/relaythreads.h"

void ConnectionTunnelEntryPointServerTcpIp::startClientThread(
    std::unique_ptr<quillmere::connection::ServerClientRecord> record)
{
    startDataSourceThreads(*this, std::move(record));
}

int ConnectionTunnelEntryPointServerTcpIp::getPort()
{
    if (!m_port)
        m_port = quillmere::zqnscan::AppContextTunnelEntryPoint::instance().getServerPort();
    return *m_port;
}
