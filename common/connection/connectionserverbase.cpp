#include "connection/connectionserverbase.h"

#include "connection/exceptionlog.h"
#include "platform/lasterror.h"
#include "platform/wait.h"

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>
#include <log4cplus/ndc.h>

#include <QMutexLocker>

#include <algorithm>

namespace quillmere::connection {

ConnectionServerBase::~ConnectionServerBase()
{
    // Too late to stop them here: the accept thread would call into a subclass
    // that is already gone.
    if (anyThreadRuns())
        endProcessForFault("ConServerB",
                           "A server was destroyed while its threads still run: stop it with shutdown first");
}

bool ConnectionServerBase::anyThreadRuns()
{
    if (m_serverThreadContext && !m_serverThreadContext->isFinished())
        return true;
    QMutexLocker locker(&m_listMutex);
    return std::any_of(m_clientContexts.begin(), m_clientContexts.end(),
                       [](const SharedPtr<ConnectionThreadContext> &context) { return !context->isFinished(); });
}

void ConnectionServerBase::start()
{
    m_serverThreadContext = std::make_shared<ConnectionThreadContext>();
    try {
        initConnection_StartServerThread();
    } catch (...) {
        // No accept thread runs: nobody would ever finish the context.
        m_serverThreadContext.reset();
        throw;
    }
    m_started = true;
}

bool ConnectionServerBase::stopAllThreads()
{
    const bool wasStarted = static_cast<bool>(m_serverThreadContext);
    if (wasStarted) {
        m_serverThreadContext->requestStop();
        m_serverThreadContext->waitForEnd();
        m_serverThreadContext.reset();
    }
    // An accept thread that ended through an exception left its clients running.
    stopClientThreads();
    return wasStarted;
}

void ConnectionServerBase::shutdown()
{
    if (!stopAllThreads())
        LOG4CPLUS_DEBUG(log4cplus::Logger::getInstance("ConServerB"),
                        "The Server has not been started yet, so no shutdown is performed!");
    resetListener();
    m_started = false;
}

void ConnectionServerBase::stopClientThreads()
{
    QMutexLocker locker(&m_listMutex);
    while (!m_clientContexts.empty()) {
        SharedPtr<ConnectionThreadContext> context = std::move(m_clientContexts.front());
        m_clientContexts.pop_front();
        context->requestStop();
        context->waitForEnd();
    }
}

SharedPtr<ConnectionThreadContext> ConnectionServerBase::addClientContext()
{
    auto context = std::make_shared<ConnectionThreadContext>();
    QMutexLocker locker(&m_listMutex);
    for (auto it = m_clientContexts.begin(); it != m_clientContexts.end();) {
        if ((*it)->isFinished()) {
            (*it)->waitForEnd();
            it = m_clientContexts.erase(it);
        } else {
            ++it;
        }
    }
    m_clientContexts.push_back(context);
    return context;
}

void ConnectionServerBase::acceptClients(const SharedPtr<ConnectionThreadContext> &context,
                                         const platform::Handle &listener, const Accept &accept)
{
    const std::vector<platform::Waitable> objects{platform::Waitable::readable(listener.descriptor()),
                                                  platform::Waitable::forEvent(*context->stopEvent())};
    for (;;) {
        const std::uint32_t result = platform::waitForAny(objects, platform::INFINITE);
        if (result == platform::WAIT_OBJECT_0 + 1) {
            stopClientThreads();
            return;
        }
        if (result != platform::WAIT_OBJECT_0)
            ZQN_THROW_CODE(ConnectionBase::ConnectionException, L"Error while waiting for clients",
                           platform::getLastError());
        // A client that left again, or one of another user, is no client.
        platform::Handle client = accept(listener);
        if (!client.isValid())
            continue;
        auto record = std::make_unique<ServerClientRecord>();
        record->context = addClientContext();
        record->handle = std::move(client);
        record->server = this;
        startClientThread(std::move(record));
    }
}

void ConnectionServerBase::startAcceptThread(platform::Handle listener, AcceptThreadTexts texts, Accept accept)
{
    m_serverThreadContext->startThread(
        [this, context = m_serverThreadContext, listener = std::move(listener), texts = std::move(texts),
         accept = std::move(accept)]() mutable { runAcceptThread(context, std::move(listener), texts, accept); });
}

void ConnectionServerBase::runAcceptThread(const SharedPtr<ConnectionThreadContext> &context, platform::Handle listener,
                                           const AcceptThreadTexts &texts, const Accept &accept)
{
    log4cplus::getNDC().push(texts.name);
    const log4cplus::Logger logger = log4cplus::Logger::getInstance(texts.name);
    LOG4CPLUS_INFO(logger, texts.started);
    const bool stopped =
        runLoggingExceptions(logger, log4cplus::FATAL_LOG_LEVEL, [&] { acceptClients(context, listener, accept); });
    if (stopped)
        LOG4CPLUS_INFO(logger, texts.stopped);
    listener.close();
    context->setFinished();
    log4cplus::getNDC().pop();
}

} // namespace quillmere::connection
