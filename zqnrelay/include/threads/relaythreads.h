#pragma once

#include "connection/connectionserverbase.h"
#include "zqntwaintunnel/threadprocedures.h"

namespace quillmere::connection {
class ConnectionClientBase;
}

// Starts the tunnel's reader (on the client's thread context) and writer.
void startForwarderThreads(quillmere::connection::ConnectionClientBase &client,
                           const platform::EventHandle &readerStarted, const platform::EventHandle &writerStarted);

// Starts the reader and writer of a data-source connection that a server has
// accepted, under a new connection number.
void startDataSourceThreads(quillmere::connection::ConnectionServerBase &server,
                            std::unique_ptr<quillmere::connection::ServerClientRecord> record);
