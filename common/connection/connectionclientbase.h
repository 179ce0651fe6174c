#pragma once

#include "connection/connectionbase.h"
#include "platform/event.h"
#include "utilities/sharedptr.h"
#include "zqntwaintunnel/connectionthreadcontext.h"

#include <QMutex>

#include <memory>
#include <string>

namespace quillmere::connection {

using common::ConnectionThreadContext;

// The active end of one tunnel connection: makes the connection object, connects
// it, and starts and stops the reader and writer threads that serve it.
//
// Owners call: initConnection, connectDataSource, their own opening exchange,
// startThreads; later stopThreads, shutdown, delete. Stopping is the owner's:
// destroying a client whose threads still run is a fault, and ends the process.
class ConnectionClientBase
{
public:
    ConnectionClientBase();
    virtual ~ConnectionClientBase();
    ConnectionClientBase(const ConnectionClientBase &) = delete;
    ConnectionClientBase &operator=(const ConnectionClientBase &) = delete;

    virtual void initConnection(int connectionId) = 0;
    // The subclass's own opening exchange after initConnection.
    virtual bool connectDataSource(int connectionId) = 0;
    virtual void shutdown() = 0;
    virtual std::unique_ptr<ConnectionBase> createConnection() = 0;
    virtual bool setConnectionString(const std::wstring &connectionString) = 0;
    virtual void closeConnection() = 0;

    // Starts the reader and the writer of the connection, the reader on a fresh
    // thread context.
    void startThreads();
    // Stops the reader (which stops the writer) and waits until both have ended.
    void stopThreads();

    ConnectionBase *getConnection() const { return m_connection.get(); }
    SharedPtr<ConnectionThreadContext> getThreadContext() const { return m_threadContext; }
    int getConnectionId() const { return m_connectionId; }

protected:
    // The subclass's reader (on the thread context) and writer (on a new context).
    virtual void startThreadPair() = 0;
    // Replaces the connection object by a new one from createConnection; false
    // when that is not a ConnectionTcpIp (logged).
    bool replaceByTcpIpConnection();
    // Hands the handle to the connection object and marks it connected.
    void takeConnected(platform::Handle handle, int connectionId);

    std::unique_ptr<ConnectionBase> m_connection;
    SharedPtr<ConnectionThreadContext> m_threadContext;
    QMutex m_clientMutex;
    int m_connectionId = 0;
    platform::EventHandle m_readerStartedEvent;
    platform::EventHandle m_writerStartedEvent;
};

} // namespace quillmere::connection
