#include "connection/connectionserverpipe.h"

#include "connection/connectionpipe.h"
#include "platform/lasterror.h"
#include "platform/namedpipe.h"
#include "platform/textcodec.h"

namespace quillmere::connection {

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
    startThread(acceptRecord(m_listener));
}

void ConnectionServerPipe::startThread(std::unique_ptr<ServerClientRecord> record)
{
    const auto context = record->context;
    context->startThread([record = *record] { serverThreadFunction(record); });
}

void ConnectionServerPipe::serverThreadFunction(ServerClientRecord record)
{
    auto *server = dynamic_cast<ConnectionServerPipe *>(record.server);
    const std::string name = server ? server->m_servedName : std::string();
    runAcceptThread(std::move(record), server,
                    {"ServerPipe", "Conversation to ConnectionServerPipe class pointer failed!",
                     "ConnectionServerPipe started on " + name, "ConnectionServerPipe (" + name + ") shutdown"},
                    platform::acceptNamedPipeClient);
}

} // namespace quillmere::connection
