/*
 * Turns the chosen method into a listener and into the arguments that lead a worker to it.
 * `listen` comes before `workerArguments`, because a free TCP port is known only then. At the end
 * `stop` releases the accepting thread before `close` drops the listener.
 */
#include "workerendpoint.h"

#include "platform/runtimedirectory.h"
#include "platform/tcpsocket.h"

#include <QString>

WorkerEndpoint::WorkerEndpoint(Settings settings)
    : m_settings(std::move(settings))
    , m_connectionString(isTcp() ? m_settings.tcpHost + ":" + std::to_string(m_settings.tcpPort)
                                 : m_settings.pipeBaseName)
{}

bool WorkerEndpoint::listen()
{
    m_listener = isTcp() ? listenTcp() : listenPipe();
    return m_listener.isValid();
}

// The pipe of the add-in's session, which is its workers' session too.
platform::PeerSocket WorkerEndpoint::listenPipe() const
{
    // Base name zqnaddin in session 2 gives a pipe name ending in zqnaddin\session_2; the
    // connection string stays the base name alone.
    return platform::PeerSocket::listenPipe(L"\\\\.\\pipe\\" + QString::fromStdString(m_connectionString).toStdWString()
                                            + L"\\session_" + std::to_wstring(platform::currentSessionId()));
}

platform::PeerSocket WorkerEndpoint::listenTcp()
{
    const auto address = platform::resolveIPv4(m_settings.tcpHost);
    // A host that does not resolve yields an invalid socket, so `listen` returns false.
    if (!address)
        return {};
    platform::PeerSocket listener = platform::PeerSocket::listenTcp(*address, m_settings.tcpPort);
    // Port 0 is replaced by the port really taken, say 49731, or workers would be told to connect
    // to 0.
    if (listener.isValid())
        m_connectionString = m_settings.tcpHost + ":" + std::to_string(listener.port());
    return listener;
}

platform::PeerSocket WorkerEndpoint::accept() const
{
    // The event is reset manually, so once set it also ends later calls.
    return m_listener.accept(m_stop);
}

void WorkerEndpoint::stop()
{
    m_stop.set();
}

void WorkerEndpoint::close()
{
    m_listener.close();
}

std::vector<std::string> WorkerEndpoint::workerArguments(std::uint32_t connectionId) const
{
    return {m_settings.method, m_connectionString, std::to_string(connectionId)};
}

std::string WorkerEndpoint::description() const
{
    return m_settings.method + " " + m_connectionString;
}
