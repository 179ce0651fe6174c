#pragma once

#include <QString>
#include <memory>

namespace log4cplus {
class Logger;
}

namespace quillmere::connection {
class ConnectionClientBase;
class ConnectionServerBase;
} // namespace quillmere::connection

// The relay's tunnel clients ("ConnectionTunnelEntryPointClient" + "VirtualChannel"
// or "TcpIp") and data-source servers ("ConnectionTunnelEntryPointServer" +
// "Pipe" or "TcpIp"), created by class name. The registries are filled on first
// use, in one place, so that no linker can drop a class. Null for an unknown name.
std::unique_ptr<quillmere::connection::ConnectionClientBase> createTunnelClient(const QString &prefix,
                                                                                const QString &method);
std::unique_ptr<quillmere::connection::ConnectionServerBase> createDataSourceServer(const QString &prefix,
                                                                                    const QString &method);

// A tunnel client of `method` ("VirtualChannel", "TcpIp"); when there is no
// such class, null and the FATAL line "Cannot create Class '" with its name
// through `logger`.
std::unique_ptr<quillmere::connection::ConnectionClientBase> createTunnelClientOrLog(const QString &method,
                                                                                     const log4cplus::Logger &logger);
