#include "helpers/connectionfactory.h"

#include "helpers/connectionclassregistry.h"
#include "helpers/connectiontunnelentrypointclienttcpip.h"
#include "helpers/connectiontunnelentrypointclientvirtualchannel.h"
#include "helpers/connectiontunnelentrypointserverpipe.h"
#include "helpers/connectiontunnelentrypointservertcpip.h"

using quillmere::connection::ConnectionClientBase;
using quillmere::connection::ConnectionServerBase;

namespace {

template <class Base, class Class>
void registerClass(ConnectionClassRegistry<Base> &registry, const wchar_t *className)
{
    registry.add(className, [] { return std::make_unique<Class>(); });
}

const ConnectionClassRegistry<ConnectionClientBase> &tunnelClients()
{
    static const ConnectionClassRegistry<ConnectionClientBase> registry = [] {
        ConnectionClassRegistry<ConnectionClientBase> classes;
        registerClass<ConnectionClientBase, ConnectionTunnelEntryPointClientTcpIp>(
            classes, L"ConnectionTunnelEntryPointClientTcpIp");
        registerClass<ConnectionClientBase, ConnectionTunnelEntryPointClientVirtualChannel>(
            classes, L"ConnectionTunnelEntryPointClientVirtualChannel");
        return classes;
    }();
    return registry;
}

const ConnectionClassRegistry<ConnectionServerBase> &dataSourceServers()
{
    static const ConnectionClassRegistry<ConnectionServerBase> registry = [] {
        ConnectionClassRegistry<ConnectionServerBase> classes;
        registerClass<ConnectionServerBase, ConnectionTunnelEntryPointServerPipe>(
            classes, L"ConnectionTunnelEntryPointServerPipe");
        registerClass<ConnectionServerBase, ConnectionTunnelEntryPointServerTcpIp>(
            classes, L"ConnectionTunnelEntryPointServerTcpIp");
        return classes;
    }();
    return registry;
}

} // namespace

std::unique_ptr<ConnectionClientBase> createTunnelClient(const QString &prefix, const QString &method)
{
    return tunnelClients().create((prefix + method).toStdWString());
}

std::unique_ptr<ConnectionServerBase> createDataSourceServer(const QString &prefix, const QString &method)
{
    return dataSourceServers().create((prefix + method).toStdWString());
}
