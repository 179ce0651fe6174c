#pragma once

#include "connection/connectionbase.h"
#include "connection/serverclientrecord.h"
#include "utilities/sharedptr.h"
#include "zqntwaintunnel/connectionthreadcontext.h"

#include <QMutex>
#include <log4cplus/logger.h>

#include <log4cplus/logger.h>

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
// Owners call start, later shutdown, then delete. The accept thread calls into
// the subclass, so the owner stops it before the object goes: destroying a
// server whose threads still run is a fault, and ends the process.
class ConnectionServerBase
{
public:
    ConnectionServerBase() = default;
    virtual ~ConnectionServerBase();
    ConnectionServerBase(const ConnectionServerBase &) = delete;
    ConnectionServerBase &operator=(const ConnectionServerBase &) = delete;

    // Makes the listener and starts the accept thread on it (startAcceptThread).
    virtual void initConnection_StartServerThread() = 0;
    virtual void resetListener() = 0;
    virtual std::unique_ptr<ConnectionBase> createConnection() = 0;
    // Takes over the record of an accepted client: makes its connection and starts
    // its reader (on the record's context) and writer.
    virtual void startClientThread(std::unique_ptr<ServerClientRecord> record) = 0;

    // Starts the accept thread on a fresh context; a start that fails leaves the
    // server as it was.
    void start();
    // Stops the accept thread and every client thread, and returns only when all
    // of them have ended; then resets the listener.
    void shutdown();
    // Stops every client thread and waits for each.
    void stopClientThreads();

    bool isStarted() const { return m_started; }

protected:
    // Keeps the context of a client whose threads run.
    void keepClientContext(const SharedPtr<ConnectionThreadContext> &context);
    // Releases the contexts of clients that have ended, with their events and threads.
    void dropEndedClients();
    // What an accept thread logs and where: its server's logger, whose name is
    // also its log context, and its lines.
    struct AcceptThreadLog
    {
        log4cplus::Logger logger;
        std::string started;
        std::string stopped;
        // Why the server no longer accepts clients, with the system's error.
        const wchar_t *acceptFailed;
    };
    using Accept = std::function<platform::Handle(const platform::Handle &)>;
    // Starts the accept thread of both servers on the listener: it waits for
    // clients, takes each with `accept` and hands it to startClientThread, and on
    // the stop event stops the clients. The thread frames this with its log
    // context and lines, logs what ends it, closes the listener and marks its
    // context finished.
    void startAcceptThread(platform::Handle listener, AcceptThreadLog log, Accept accept);

    SharedPtr<ConnectionThreadContext> m_serverThreadContext;
    std::list<SharedPtr<ConnectionThreadContext>> m_clientContexts;
    QMutex m_listMutex;
    // Every client context signals this when its client has ended, so that its
    // events and its thread are released then, not only when the next client comes.
    const platform::EventHandle m_clientEnded = platform::createEvent(platform::Event::Reset::Auto);
    bool m_started = false;

private:
    void runAcceptThread(const SharedPtr<ConnectionThreadContext> &context, platform::Handle listener,
                         const AcceptThreadLog &log, const Accept &accept);
    void acceptClients(const SharedPtr<ConnectionThreadContext> &context, const platform::Handle &listener,
                       const AcceptThreadLog &log, const Accept &accept);
    // Starts an accepted client's threads on a new context that signals
    // m_clientEnded when it is finished, or refuses the client when its events or
    // threads cannot be made.
    void serveClient(platform::Handle client);
    // Stops the accept thread and the client threads; false when never started.
    bool stopAllThreads();
    bool anyThreadRuns();
};

} // namespace quillmere::connection
