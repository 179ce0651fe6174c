#pragma once

#include "platform/event.h"

#include <cstdint>
#include <memory>
#include <string>

namespace quillmere::connection {
class ConnectionBase;
class ConnectionClientBase;
} // namespace quillmere::connection

// The worker's connection classes by name: "ConnectionDataSourceWorkerClient"
// followed by "Pipe" or "TcpIp". Null for any other name.
std::unique_ptr<quillmere::connection::ConnectionClientBase> createConnectionByName(const std::wstring &method);

// Asks the add-in which data source this connection serves and keeps its answer
// in the worker's context. Throws when the answer is not a whole data-source
// answer: the worker cannot serve a source it does not know.
void connectWorkerDataSource(quillmere::connection::ConnectionBase &connection, std::uint32_t connectionId);

// Starts the reader (on the client's thread context) and the writer of the
// worker's connection.
void startWorkerThreads(quillmere::connection::ConnectionClientBase &client, const platform::EventHandle &readerStarted,
                        const platform::EventHandle &writerStarted);
