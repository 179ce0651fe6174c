/*
 * Holds what the pipe and TCP clients share: installing an opened handle in a connection object,
 * and the life of the thread pair that uses it. A subclass opens the handle and passes it to
 * takeConnected. Later, startThreads makes the context that stopThreads signals and waits on. A
 * non-null m_threadContext means that the threads were started and not yet stopped.
 */
#include "connection/connectionclientbase.h"

#include "connection/connectiontcpip.h"
#include "connection/exceptionlog.h"
#include "utilities/componentlogger.h"

#include <log4cplus/loggingmacros.h>

#include <QMutexLocker>

namespace quillmere::connection {

ZQN_COMPONENT_LOGGER("ConClientB")

ConnectionClientBase::ConnectionClientBase()
    : m_readerStartedEvent(platform::createEvent(platform::Event::Reset::Manual))
    , m_writerStartedEvent(platform::createEvent(platform::Event::Reset::Manual))
{}

ConnectionClientBase::~ConnectionClientBase()
{
    // A subclass part, its channel among it, is already gone.
    if (m_threadContext && !m_threadContext->isFinished())
        endProcessForFault(logger(),
                           "A client was destroyed while its threads still run: stop them with stopThreads first");
}

void ConnectionClientBase::startThreads()
{
    // The context must exist before startThreadPair, whose reader runs on it.
    m_threadContext = std::make_shared<ConnectionThreadContext>();
    startThreadPair();
}

void ConnectionClientBase::stopThreads()
{
    SharedPtr<ConnectionThreadContext> context;
    {
        // The lock is held through the wait, so a second caller blocks until the threads have
        // ended, then finds a null context and only logs.
        QMutexLocker locker(&m_clientMutex);
        context = m_threadContext;
        if (context) {
            context->requestStop();
            context->waitForEnd();
            m_threadContext.reset();
        }
    }
    if (!context)
        LOG4CPLUS_DEBUG(logger(), "The Client has not been started yet, so no shutdown is performed!");
}

bool ConnectionClientBase::replaceByTcpIpConnection()
{
    m_connection.reset();
    m_connection = createConnection();
    if (dynamic_cast<ConnectionTcpIp *>(m_connection.get()))
        return true;
    LOG4CPLUS_FATAL(logger(), "Conversation to ConnectionTcpIp failed!");
    return false;
}

void ConnectionClientBase::takeConnected(platform::Handle handle, int connectionId)
{
    // Throws on an invalid handle, so the connected flag and the id are set only for a usable one.
    m_connection->initConnection(std::move(handle));
    // The one link to its peer must not wait for room that the connections a
    // server of the process accepts hold.
    m_connection->readOutsideSharedBudget();
    m_connection->setConnected(1);
    m_connectionId = connectionId;
}

} // namespace quillmere::connection
