#pragma once

#include "connection/connectionbase.h"
#include "connection/serverclientrecord.h"
#include "utilities/sharedptr.h"
#include "zqntwaintunnel/connectionthreadcontext.h"

#include <QMutex>

#include <functional>
#include <list>
#include <memory>
#include <string>

namespace quillmere::connection {

using common::ConnectionThreadContext;

// The passive end: one accept thread waits for clients and hands each accepted
// connection to the subclass, which starts its reader and writer. The server
// keeps every thread context it made, so that it can stop all it started.
//
// Owners: make a fresh context, setServerThreadContext, initConnection_StartServerThread,
// setStarted(true); later shutdown, delete. The accept thread calls
// startClientThread: the class that supplies it calls shutdown in its own
// destructor, before its part of the object is gone.
class ConnectionServerBase
{
public:
    ConnectionServerBase() = default;
    virtual ~ConnectionServerBase();
    ConnectionServerBase(const ConnectionServerBase &) = delete;
    ConnectionServerBase &operator=(const ConnectionServerBase &) = delete;

    virtual void initConnection_StartServerThread() = 0;
    virtual void resetListener() = 0;
    virtual std::unique_ptr<ConnectionBase> createConnection() = 0;
    // Takes over the record of an accepted client: makes its connection and starts
    // its reader (on the record's context) and writer.
    virtual void startClientThread(std::unique_ptr<ServerClientRecord> record) = 0;

    // Stops the accept thread and every client thread, and returns only when all
    // of them have ended; then resets the listener.
    void shutdown();
    // Stops every client thread and waits for each.
    void stopClientThreads();

    void setServerThreadContext(SharedPtr<ConnectionThreadContext> context)
    {
        m_serverThreadContext = std::move(context);
    }
    void setStarted(bool started) { m_started = started; }
    bool isStarted() const { return m_started; }

protected:
    // A new context for an accepted client, kept in the list. Contexts of clients
    // that have ended are dropped on the way, so that a long-running server does
    // not pile them up.
    SharedPtr<ConnectionThreadContext> addClientContext();
    // The accept loop of both servers: waits for the listener or the stop event,
    // accepts with `accept` and starts the client's threads; stops the clients
    // when the stop event comes.
    void acceptClients(const SharedPtr<ConnectionThreadContext> &context, const platform::Handle &listener,
                       const std::function<platform::Handle()> &accept);
    // Stops the accept thread and the client threads; false when never started.
    bool stopAllThreads();
    // The record that hands the listener to the accept thread.
    std::unique_ptr<ServerClientRecord> acceptRecord(const platform::Handle &listener);

    // What an accept thread logs: its log context and its lines.
    struct AcceptThreadTexts
    {
        const char *name;
        const char *castFailed;
        std::string started;
        std::string stopped;
    };
    // The frame of both servers' accept threads: the log context, the start and
    // stop lines, the exceptions, the listener's close and the finished mark.
    // `server` is null when the record's server is of the wrong class.
    static void runAcceptThread(ServerClientRecord record, ConnectionServerBase *server, const AcceptThreadTexts &texts,
                                const std::function<platform::Handle(const platform::Handle &)> &accept);

    SharedPtr<ConnectionThreadContext> m_serverThreadContext;
    std::list<SharedPtr<ConnectionThreadContext>> m_clientContexts;
    QMutex m_listMutex;
    bool m_started = false;
};

} // namespace quillmere::connection
