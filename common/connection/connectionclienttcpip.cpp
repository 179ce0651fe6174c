/*
 * Connects a client to a TCP peer given as "host:port". setConnectionString checks and stores the
 * two parts, and initConnection reads them back, resolves the host, connects a socket and hands it
 * to takeConnected. Each failed step in initConnection throws ConnectionInitializedException, so a
 * normal return means that the connection is up. shutdown stops the threads, closes the handle and
 * then clears the connected flag.
 */
#include "connection/connectionclienttcpip.h"

#include "connection/connectiontcpip.h"
#include "connection/socketoptions.h"
#include "platform/lasterror.h"
#include "platform/tcpsocket.h"
#include "platform/textcodec.h"
#include "utilities/componentlogger.h"

#include <log4cplus/loggingmacros.h>

#include <cwchar>
#include <cwctype>
#include <iostream>

namespace quillmere::connection {

namespace {

ZQN_COMPONENT_LOGGER("ClientTcpIp")

constexpr unsigned MaxPort = 65535;

// The number the text begins with; nothing when it begins otherwise or is
// above MaxPort. %u alone would take "-1" or "70000" and wrap them into
// another port.
std::optional<unsigned> readPort(const std::wstring &text)
{
    unsigned port = 0;
    // The digit test comes first because swscanf would also skip leading blanks and accept a sign:
    // " 80" and "+80" are refused here. "0" passes as a number, but initConnection refuses it
    // later.
    if (text.empty() || !std::iswdigit(text.front()) || std::swscanf(text.c_str(), L"%u", &port) != 1 || port > MaxPort)
        return std::nullopt;
    return port;
}

} // namespace

std::unique_ptr<ConnectionBase> ConnectionClientTcpIp::createConnection()
{
    return ConnectionTcpIp::create();
}

std::optional<std::uint32_t> ConnectionClientTcpIp::resolveHost(const std::wstring &host)
{
    const auto address = platform::resolveIPv4(platform::utf8FromWide(host));
    // The hint is printed only for a failed host that does not start with a letter, which looks
    // like a mistyped address rather than a name.
    if (!address && !host.empty() && !std::iswalpha(host.front()))
        std::cout << "The IPv4 address entered must be a legal address" << std::endl;
    return address;
}

bool ConnectionClientTcpIp::setConnectionString(const std::wstring &connectionString)
{
    // The first colon divides the text: "relay:9000" gives host "relay" and port text "9000".
    const std::size_t colon = connectionString.find(L':');
    if (colon == std::wstring::npos) {
        LOG4CPLUS_ERROR(logger(),
                        "No ':' between host and port in '" << platform::utf8FromWide(connectionString) << "'");
        return false;
    }
    const std::wstring host = connectionString.substr(0, colon);
    // The address serves only as a check and is dropped; initConnection resolves the host again
    // when it connects.
    if (!resolveHost(host)) {
        LOG4CPLUS_ERROR(logger(), "The host '" << platform::utf8FromWide(host) << "' has no IPv4 address");
        return false;
    }
    const std::wstring portText = connectionString.substr(colon + 1);
    const std::optional<unsigned> port = readPort(portText);
    if (!port) {
        LOG4CPLUS_ERROR(logger(),
                        "The port '" << platform::utf8FromWide(portText) << "' is no number up to " << MaxPort);
        return false;
    }
    // Both parts are stored only after both have passed, so a refused string leaves the earlier
    // host and port in place.
    setHostName(host);
    setPort(static_cast<int>(*port));
    return true;
}

void ConnectionClientTcpIp::initConnection(int connectionId)
{
    if (!replaceByTcpIpConnection())
        ZQN_THROW(ConnectionBase::ConnectionInitializedException, L"ConnectionBase to ConnectionTcpIp");
    const std::wstring host = getHostName();
    if (host.empty())
        ZQN_THROW_CODE(ConnectionBase::ConnectionInitializedException, L"TCP connection client no hostname present!",
                       platform::getLastError());
    // Checked again because setPort takes an int and can be called without setConnectionString.
    // The range makes the 16-bit cast at the connect lossless; 70000 would otherwise become 4464.
    if (getPort() <= 0 || static_cast<unsigned>(getPort()) > MaxPort)
        ZQN_THROW_CODE(ConnectionBase::ConnectionInitializedException, L"TCP connection client no port number present!",
                       platform::getLastError());
    const auto address = resolveHost(host);
    if (!address)
        ZQN_THROW_CODE(ConnectionBase::ConnectionInitializedException,
                       L"TCP connection client could not resolve server adress!", platform::getLastError());
    platform::Handle socket = platform::tcpSocket();
    if (!socket.isValid())
        ZQN_THROW_CODE(ConnectionBase::ConnectionInitializedException, L"TCP Connection Client error at socket().",
                       platform::getLastError());
    if (!platform::tcpConnect(socket, *address, static_cast<std::uint16_t>(getPort())))
        ZQN_THROW_CODE(ConnectionBase::ConnectionInitializedException, L"TCP Connection Client error at connect().",
                       platform::getLastError());
    // The options are set before the connection object gets the socket, so they are in place
    // before it reads or writes anything.
    applyTunnelSocketOptions(socket, logger());
    takeConnected(socket, connectionId);
    LOG4CPLUS_INFO(logger(), "ConnectionClientTcpIp connected to " << platform::utf8FromWide(host) << ":" << getPort());
}

void ConnectionClientTcpIp::closeConnection()
{
    if (m_connection)
        m_connection->closeConnection();
}

void ConnectionClientTcpIp::shutdown()
{
    // Threads first: the handle closes only once nobody reads or writes on it.
    stopThreads();
    closeConnection();
    LOG4CPLUS_INFO(logger(), "ConnectionClientTcpIp shutdown.");
    // The connection object outlives its closed handle until the next initConnection replaces it,
    // so its flag has to be cleared here. It is null if initConnection never ran.
    if (m_connection)
        m_connection->setConnected(0);
}

} // namespace quillmere::connection
