#pragma once

#include "zqntwaintunnel/threadreadbase.h"

#include <cstdint>

// Reads the add-in's packets: each goes to the client queue with one
// WM_PACKET_RECEIVED to the worker's window. A destroy is echoed through the
// writer and ends the worker; so does the loss of the connection.
class DataSourceWorkerThreadRead : public quillmere::thread::ThreadReadBase
{
public:
    DataSourceWorkerThreadRead(std::unique_ptr<quillmere::connection::ConnectionBase> connection, int connectionId,
                               quillmere::common::SharedPtr<quillmere::common::ConnectionThreadContext> ownContext,
                               quillmere::common::SharedPtr<quillmere::common::ConnectionThreadContext> peerContext,
                               std::uint32_t workerWindow, platform::EventHandle startedEvent);

    void handlePacket() override;
    void onConnectionClosed() override;
    void pushThreadName() override;

private:
    void echoDestroy();

    std::uint32_t m_workerWindow;
};
