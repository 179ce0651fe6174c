/*
 * Makes tunnel clients and data-source servers from class names put together at run time. The
 * configured method is appended to a prefix, and the result is looked up in one of two tables.
 */
#include "helpers/connectionfactory.h"

#include "connection/connectionclassregistry.h"
#include "helpers/connectiontunnelentrypointclienttcpip.h"
#include "helpers/connectiontunnelentrypointclientvirtualchannel.h"
#include "helpers/connectiontunnelentrypointserverpipe.h"
#include "helpers/connectiontunnelentrypointservertcpip.h"

#include <log4cplus/loggingmacros.h>

using quillmere::connection::ConnectionClassRegistry;
using quillmere::connection::ConnectionClientBase;
using quillmere::connection::ConnectionServerBase;

namespace {

// Gives the tables a plain function for each class. A new connection class needs an entry in its
// table before a setting can select it.
template <class Class>
std::unique_ptr<Class> create()
{
    return std::make_unique<Class>();
}

const ConnectionClassRegistry<ConnectionClientBase> &tunnelClients()
{
    // Built on the first call and then shared; C++ makes this initialisation safe when several
    // threads arrive together.
    static const ConnectionClassRegistry<ConnectionClientBase> registry({
        {L"ConnectionTunnelEntryPointClientTcpIp", create<ConnectionTunnelEntryPointClientTcpIp>},
        {L"ConnectionTunnelEntryPointClientVirtualChannel", create<ConnectionTunnelEntryPointClientVirtualChannel>},
    });
    return registry;
}

const ConnectionClassRegistry<ConnectionServerBase> &dataSourceServers()
{
    static const ConnectionClassRegistry<ConnectionServerBase> registry({
        {L"ConnectionTunnelEntryPointServerPipe", create<ConnectionTunnelEntryPointServerPipe>},
        {L"ConnectionTunnelEntryPointServerTcpIp", create<ConnectionTunnelEntryPointServerTcpIp>},
    });
    return registry;
}

} // namespace

std::unique_ptr<ConnectionClientBase> createTunnelClient(const QString &prefix, const QString &method)
{
    // The prefix "ConnectionTunnelEntryPointClient" and the method "VirtualChannel" give the
    // second name in the client table.
    return tunnelClients().create((prefix + method).toStdWString());
}

std::unique_ptr<ConnectionServerBase> createDataSourceServer(const QString &prefix, const QString &method)
{
    return dataSourceServers().create((prefix + method).toStdWString());
}

// An unknown method is logged with the full class name and null is returned, so callers must check
// the result, as tryReconnect does.
std::unique_ptr<ConnectionClientBase> createTunnelClientOrLog(const QString &method, const log4cplus::Logger &logger)
{
    const QString prefix = QStringLiteral("ConnectionTunnelEntryPointClient");
    std::unique_ptr<ConnectionClientBase> client = createTunnelClient(prefix, method);
    if (!client)
        LOG4CPLUS_FATAL(logger, "Cannot create Class '" << (prefix + method).toStdString() << "'");
    return client;
}
