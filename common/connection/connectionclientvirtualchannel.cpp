/*
 * Connects a client over a named virtual channel and then runs it on the same connection class
 * that TCP sockets use. initConnection needs the channel name set beforehand; it opens and probes
 * the channel, then hands the handle to takeConnected. The handle also stays in m_channel, which
 * closeConnection closes before it closes the connection.
 */
#include "connection/connectionclientvirtualchannel.h"

#include "connection/connectiontcpip.h"
#include "platform/lasterror.h"
#include "platform/virtualchannel.h"
#include "platform/windowserror.h"
#include "utilities/componentlogger.h"

#include <log4cplus/loggingmacros.h>

namespace quillmere::connection {

ZQN_COMPONENT_LOGGER("ClientVC")

std::unique_ptr<ConnectionBase> ConnectionClientVirtualChannel::createConnection()
{
    return ConnectionTcpIp::create();
}

void ConnectionClientVirtualChannel::initConnection(int connectionId)
{
    if (!replaceByTcpIpConnection())
        ZQN_THROW(ConnectionBase::ConnectionInitializedException, L"ConnectionBase to ConnectionTcpIp");
    const std::string name = getChannelName();
    if (name.empty())
        ZQN_THROW_CODE(ConnectionBase::ConnectionInitializedException, L"Virtual channel client name not present!",
                       platform::getLastError());
    platform::Handle channel = platform::virtualChannelOpen(name);
    // Without the add-in at the far end the channel opens nowhere: as the probe
    // write would fail, so does the open.
    if (!channel.isValid() && platform::getLastError() != platform::ERROR_FILE_NOT_FOUND)
        ZQN_THROW_CODE(ConnectionBase::ConnectionInitializedException, L"Virtual channel client handle NULL!",
                       platform::getLastError());
    // A channel that did not open and one that opened but failed its probe end in the same
    // exception with ERROR_FILE_NOT_FOUND, so callers see one error for an absent far end.
    if (!channel.isValid() || !platform::virtualChannelProbe(channel)) {
        channel.close();
        ZQN_THROW_CODE(ConnectionBase::ConnectionInitializedException, L"VC connection client could not connect!",
                       platform::ERROR_FILE_NOT_FOUND);
    }
    m_channel = channel;
    takeConnected(channel, connectionId);
    LOG4CPLUS_INFO(logger(), "ConnectionClientVC connected to " << name);
}

void ConnectionClientVirtualChannel::closeConnection()
{
    // Emptying the member lets a repeated call pass over the channel.
    if (m_channel.isValid()) {
        m_channel.close();
        m_channel = {};
    }
    if (m_connection)
        m_connection->closeConnection();
}

void ConnectionClientVirtualChannel::shutdown()
{
    // Threads stop first, before the handle is closed.
    stopThreads();
    closeConnection();
    LOG4CPLUS_INFO(logger(), "ConnectionClientVC shutdown.");
}

} // namespace quillmere::connection
