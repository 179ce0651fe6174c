#include "connection/connectionserverbase.h"

#include "connection/exceptionlog.h"
#include "platform/lasterror.h"
#include "platform/wait.h"
#include "platform/windowserror.h"
#include "utilities/componentlogger.h"

#include <log4cplus/loggingmacros.h>
#include <log4cplus/ndc.h>

#include <QMutexLocker>

#include <new>
#include <system_error>

#include <algorithm>

namespace quillmere::connection {

ZQN_COMPONENT_LOGGER("ConServerB")

namespace {

constexpr std::uint32_t RetryPauseMs = 200;

// Descriptors or memory that ran short, or a client that left before it was
// taken: the next try may well succeed.
bool isPassingShortage(std::uint32_t error)
{
    return error == platform::ERROR_TOO_MANY_OPEN_FILES || error == platform::ERROR_NO_SYSTEM_RESOURCES
           || error == platform::ERROR_NOT_ENOUGH_MEMORY || error == platform::ERROR_CONNECTION_ABORTED;
}

ConnectionBase::ConnectionInitializedException acceptFailure(const wchar_t *text, std::uint32_t error)
{
    return {text, ZQN_WIDEN(__FILE__), L"quillmere::connection::ConnectionServerBase::acceptClients", __LINE__, error};
}

// A failure the accept loop outlives: logged when it first occurs, not on every
// try while it lasts, and followed by a pause so that the loop does not spin.
class RetryPause
{
public:
    RetryPause(const log4cplus::Logger &logger, const platform::Event &stop)
        : m_logger(logger)
        , m_stop(stop)
    {}

    // True when the stop event came during the pause.
    bool after(const wchar_t *text, std::uint32_t error)
    {
        if (!m_logged)
            LOG4CPLUS_FATAL(m_logger, common::exceptionText(acceptFailure(text, error)));
        m_logged = true;
        const std::uint32_t result = platform::waitForAny({platform::Waitable::forEvent(m_stop)}, RetryPauseMs);
        // A wait that cannot even wait must not turn the pause into a spin.
        if (result == platform::WAIT_FAILED)
            platform::sleepMs(RetryPauseMs);
        return result == platform::WAIT_OBJECT_0;
    }
    void reset() { m_logged = false; }

private:
    const log4cplus::Logger &m_logger;
    const platform::Event &m_stop;
    bool m_logged = false;
};

void logRefusal(const std::exception &e)
{
    LOG4CPLUS_ERROR(logger(), "Client connection refused: " << e.what());
}

} // namespace

ConnectionServerBase::~ConnectionServerBase()
{
    // Too late to stop them here: the accept thread would call into a subclass
    // that is already gone.
    if (anyThreadRuns())
        endProcessForFault(logger(), "A server was destroyed while its threads still run: stop it with shutdown first");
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
        LOG4CPLUS_DEBUG(logger(), "The Server has not been started yet, so no shutdown is performed!");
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

void ConnectionServerBase::keepClientContext(const SharedPtr<ConnectionThreadContext> &context)
{
    QMutexLocker locker(&m_listMutex);
    m_clientContexts.push_back(context);
}

void ConnectionServerBase::dropEndedClients()
{
    QMutexLocker locker(&m_listMutex);
    for (auto it = m_clientContexts.begin(); it != m_clientContexts.end();) {
        if ((*it)->isFinished()) {
            (*it)->waitForEnd();
            it = m_clientContexts.erase(it);
        } else {
            ++it;
        }
    }
}

void ConnectionServerBase::acceptClients(const SharedPtr<ConnectionThreadContext> &context,
                                         const platform::Handle &listener, const AcceptThreadLog &log,
                                         const Accept &accept)
{
    // The stop event first: a listener that stays readable (a client nobody can
    // take for want of descriptors) must not hide it.
    const platform::Event &stop = *context->stopEvent();
    const std::vector<platform::Waitable> objects{platform::Waitable::forEvent(stop),
                                                  platform::Waitable::readable(listener.descriptor()),
                                                  platform::Waitable::forEvent(*m_clientEnded)};
    RetryPause pause(log.logger, stop);
    for (;;) {
        const std::uint32_t result = platform::waitForAny(objects, platform::INFINITE);
        if (result == platform::WAIT_OBJECT_0)
            break;
        if (result == platform::WAIT_OBJECT_0 + 2) {
            dropEndedClients();
            continue;
        }
        if (result != platform::WAIT_OBJECT_0 + 1) {
            // Any other wake-up goes round again; a failing wait would do so at once.
            if (pause.after(L"Error while waiting for clients", platform::getLastError()))
                break;
            continue;
        }
        platform::Handle client = accept(listener);
        const std::uint32_t error = platform::getLastError();
        if (client.isValid()) {
            pause.reset();
            serveClient(std::move(client));
        } else if (isPassingShortage(error)) {
            if (pause.after(log.acceptFailed, error))
                break;
        } else if (error != platform::ERROR_ACCESS_DENIED) {
            // Another user's client was refused; anything else ends the server.
            throw acceptFailure(log.acceptFailed, error);
        }
    }
    stopClientThreads();
}

void ConnectionServerBase::serveClient(platform::Handle client)
{
    // Events and threads cost descriptors and memory, which a host can run out of:
    // then this one client is refused (its end closes with the record) and the
    // server goes on serving the others.
    try {
        auto record = std::make_unique<ServerClientRecord>();
        record->context = std::make_shared<ConnectionThreadContext>();
        record->context->signalWhenFinished(m_clientEnded);
        record->handle = std::move(client);
        record->server = this;
        const SharedPtr<ConnectionThreadContext> context = record->context;
        startClientThread(std::move(record));
        keepClientContext(context);
    } catch (const std::system_error &e) {
        logRefusal(e);
    } catch (const std::bad_alloc &e) {
        logRefusal(e);
    }
}

void ConnectionServerBase::startAcceptThread(platform::Handle listener, AcceptThreadLog log, Accept accept)
{
    m_serverThreadContext->startThread(
        [this, context = m_serverThreadContext, listener = std::move(listener), log = std::move(log),
         accept = std::move(accept)]() mutable { runAcceptThread(context, std::move(listener), log, accept); });
}

void ConnectionServerBase::runAcceptThread(const SharedPtr<ConnectionThreadContext> &context, platform::Handle listener,
                                           const AcceptThreadLog &log, const Accept &accept)
{
    const log4cplus::Logger &logger = log.logger;
    log4cplus::getNDC().push(logger.getName());
    LOG4CPLUS_INFO(logger, log.started);
    const bool stopped = runLoggingExceptions(logger, log4cplus::FATAL_LOG_LEVEL,
                                              [&] { acceptClients(context, listener, log, accept); });
    if (stopped)
        LOG4CPLUS_INFO(logger, log.stopped);
    listener.close();
    context->setFinished();
    log4cplus::getNDC().pop();
}

} // namespace quillmere::connection
