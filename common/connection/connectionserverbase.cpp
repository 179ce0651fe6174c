#include "connection/connectionserverbase.h"

#include "connection/exceptionlog.h"
#include "platform/lasterror.h"
#include "platform/wait.h"

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>
#include <log4cplus/ndc.h>

#include <QMutexLocker>

namespace quillmere::connection {

ConnectionServerBase::~ConnectionServerBase()
{
    // The subclass has reset its listener already; only threads may be left.
    stopAllThreads();
    m_started = false;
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

std::unique_ptr<ServerClientRecord> ConnectionServerBase::acceptRecord(const platform::Handle &listener)
{
    auto record = std::make_unique<ServerClientRecord>();
    record->context = m_serverThreadContext;
    record->handle = listener;
    record->server = this;
    return record;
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
                                         const platform::Handle &listener,
                                         const std::function<platform::Handle()> &accept)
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
        platform::Handle client = accept();
        if (!client.isValid())
            continue;
        auto record = std::make_unique<ServerClientRecord>();
        record->context = addClientContext();
        record->handle = std::move(client);
        record->server = this;
        startClientThread(std::move(record));
    }
}

void ConnectionServerBase::runAcceptThread(ServerClientRecord record, ConnectionServerBase *server,
                                           const AcceptThreadTexts &texts,
                                           const std::function<platform::Handle(const platform::Handle &)> &accept)
{
    log4cplus::getNDC().push(texts.name);
    const log4cplus::Logger logger = log4cplus::Logger::getInstance(texts.name);
    const auto context = std::move(record.context);
    platform::Handle listener = std::move(record.handle);
    if (!server) {
        LOG4CPLUS_FATAL(logger, texts.castFailed);
    } else {
        LOG4CPLUS_INFO(logger, texts.started);
        const bool stopped = runLoggingExceptions(logger, log4cplus::FATAL_LOG_LEVEL, [&] {
            server->acceptClients(context, listener, [&] { return accept(listener); });
        });
        if (stopped)
            LOG4CPLUS_INFO(logger, texts.stopped);
    }
    listener.close();
    context->setFinished();
    log4cplus::getNDC().pop();
}

} // namespace quillmere::connection
