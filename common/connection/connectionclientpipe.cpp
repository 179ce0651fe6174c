/*
 * Connects a client to an existing named pipe and closes it again. The text given to
 * setConnectionString becomes the base name and, if it begins with two backslashes, the full name
 * too. initConnection builds a fresh connection object, opens the pipe by its full name and hands
 * the handle to takeConnected. On the way down the threads stop before the handle closes, both in
 * shutdown and in the destructor.
 */
#include "connection/connectionclientpipe.h"

#include "connection/connectionpipe.h"
#include "platform/lasterror.h"
#include "platform/namedpipe.h"
#include "platform/textcodec.h"
#include "utilities/componentlogger.h"

#include <log4cplus/loggingmacros.h>

namespace quillmere::connection {

namespace {

ZQN_COMPONENT_LOGGER("ClientPipe")

const std::wstring PipePrefix = L"\\\\.\\pipe\\";

} // namespace

ConnectionClientPipe::~ConnectionClientPipe()
{
    // After shutdown the context is already null, so stopThreads is not entered a second time.
    if (m_threadContext)
        stopThreads();
    closeConnection();
}

std::unique_ptr<ConnectionBase> ConnectionClientPipe::createConnection()
{
    return std::make_unique<ConnectionPipe>();
}

bool ConnectionClientPipe::setConnectionString(const std::wstring &connectionString)
{
    if (connectionString.rfind(L"\\\\", 0) == 0)
        m_fullPipeName = connectionString;
    setPipeBaseName(connectionString);
    return true;
}

std::optional<std::wstring> ConnectionClientPipe::getFullPipeName()
{
    // A full name that is already set wins over the base name. Otherwise base name "relay" gives
    // "\\.\pipe\relay", and without either the result is empty.
    if (!m_fullPipeName && getPipeBaseName())
        m_fullPipeName = PipePrefix + *getPipeBaseName();
    return m_fullPipeName;
}

void ConnectionClientPipe::initConnection(int connectionId)
{
    m_connection.reset();
    m_connection = createConnection();
    // createConnection is virtual, so a subclass could supply another class; a null result fails
    // the cast as well.
    if (!dynamic_cast<ConnectionPipe *>(m_connection.get())) {
        LOG4CPLUS_FATAL(logger(), "Conversation error while converting to ConnectionPipe!");
        ZQN_THROW(ConnectionBase::ConnectionInitializedException, L"ConnectionBase to ConnectionPipe");
    }
    // A full name passes this check too, because setConnectionString also stores it as the base
    // name.
    if (!getPipeBaseName())
        ZQN_THROW(ConnectionBase::ConnectionInitializedException, L"Pipe connection client no pipename present!");
    const std::wstring pipeName = getFullPipeName().value_or(std::wstring());
    // A pipe served by another user is refused here, as one that does not exist.
    platform::Handle pipe = platform::openNamedPipe(pipeName);
    if (!pipe.isValid())
        ZQN_THROW_CODE(ConnectionBase::ConnectionInitializedException, L"Pipe connection client could not connect!",
                       platform::getLastError());
    takeConnected(pipe, connectionId);
    LOG4CPLUS_INFO(logger(), "ConnectionClientPipe connected to " << platform::utf8FromWide(pipeName));
}

void ConnectionClientPipe::closeConnection()
{
    if (m_connection)
        m_connection->closeConnection();
}

void ConnectionClientPipe::shutdown()
{
    // Threads first: the handle closes only once nobody reads or writes on it.
    stopThreads();
    closeConnection();
    LOG4CPLUS_INFO(logger(), "ConnectionClientPipe shutdown.");
}

} // namespace quillmere::connection
