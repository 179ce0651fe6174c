/*
 * Serves clients on a named pipe whose full name is built from the subclass's base name. The base
 * class's start calls initConnection_StartServerThread, which makes the listener and passes it to
 * the shared accept loop, with acceptNamedPipeClient as the way to take each client.
 */
#include "connection/connectionserverpipe.h"

#include "connection/connectionpipe.h"
#include "platform/lasterror.h"
#include "platform/namedpipe.h"
#include "platform/textcodec.h"
#include "utilities/componentlogger.h"

namespace quillmere::connection {

ZQN_COMPONENT_LOGGER("ServerPipe")

std::wstring ConnectionServerPipe::getFullPipeName()
{
    // An empty base name is not cached, so the next call asks again. Once built, the name stays,
    // even if the base name changes later.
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
    // Without this mark, closing would skip the pipe's shutdownBoth step.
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
    if (!m_listener.isValid())
        ZQN_THROW_CODE(ConnectionBase::ConnectionInitializedException,
                       L"Pipe Connection Server error at creating Pipe.", platform::getLastError());
    const std::string served = platform::utf8FromWide(name);
    startAcceptThread(m_listener,
                      {logger(), "ConnectionServerPipe started on " + served,
                       "ConnectionServerPipe (" + served + ") shutdown",
                       L"Pipe Connection Server error at connecting Pipe."},
                      platform::acceptNamedPipeClient);
}

} // namespace quillmere::connection
