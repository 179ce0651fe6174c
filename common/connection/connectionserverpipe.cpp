#include "connection/connectionserverpipe.h"

#include "connection/connectionpipe.h"
#include "connection/exceptionlog.h"
#include "platform/lasterror.h"
#include "platform/namedpipe.h"
#include "platform/textcodec.h"

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>
#include <log4cplus/ndc.h>

namespace quillmere::connection {

namespace {
log4cplus::Logger logger()
{
    return log4cplus::Logger::getInstance("ServerPipe");
}
} // namespace

ConnectionServerPipe::~ConnectionServerPipe()
{
    shutdown();
}

std::wstring ConnectionServerPipe::getFullPipeName()
{
    if (m_fullPipeName.empty()) {
        const std::wstring base = getPipeBaseName();
        if (!base.empty())
            m_fullPipeName = L"\\\\.\\pipe\\" + base;
    }
    return m_fullPipeName;
}

std::unique_ptr<ConnectionBase> ConnectionServerPipe::createConnection()
{
    auto connection = std::make_unique<ConnectionPipe>();
    connection->setServerSide(true);
    return connection;
}

void ConnectionServerPipe::resetListener()
{
    m_listener = {};
}

void ConnectionServerPipe::initConnection_StartServerThread()
{
    const std::wstring name = getFullPipeName();
    m_listener = platform::createNamedPipeListener(name);
    if (!m_listener.isValid()) {
        m_serverThreadContext.reset();
        ZQN_THROW_CODE(ConnectionBase::ConnectionInitializedException,
                       L"Pipe Connection Server error at creating Pipe.", platform::getLastError());
    }
    m_servedName = platform::utf8FromWide(name);
    auto record = std::make_unique<ServerClientRecord>();
    record->context = m_serverThreadContext;
    record->handle = m_listener;
    record->server = this;
    startThread(std::move(record));
}

void ConnectionServerPipe::startThread(std::unique_ptr<ServerClientRecord> record)
{
    const auto context = record->context;
    context->startThread([record = *record] { serverThreadFunction(record); });
}

void ConnectionServerPipe::serverThreadFunction(ServerClientRecord record)
{
    log4cplus::getNDC().push("ServerPipe");
    const auto context = std::move(record.context);
    platform::Handle listener = std::move(record.handle);
    auto *server = dynamic_cast<ConnectionServerPipe *>(record.server);
    if (!server) {
        LOG4CPLUS_FATAL(logger(), "Conversation to ConnectionServerPipe class pointer failed!");
        context->setFinished();
        log4cplus::getNDC().pop();
        return;
    }
    const std::string &name = server->m_servedName;
    LOG4CPLUS_INFO(logger(), "ConnectionServerPipe started on " << name);
    const bool stopped = runLoggingExceptions(logger(), log4cplus::FATAL_LOG_LEVEL, [&] {
        server->acceptClients(context, listener, [&listener] { return platform::acceptNamedPipeClient(listener); });
    });
    if (stopped)
        LOG4CPLUS_INFO(logger(), "ConnectionServerPipe (" << name << ") shutdown");
    listener.close();
    context->setFinished();
    log4cplus::getNDC().pop();
}

} // namespace quillmere::connection
