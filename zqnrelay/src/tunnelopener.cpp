#include "helpers/tunnelopener.h"

#include "connection/connectionclientbase.h"
#include "helpers/connectionfactory.h"
#include "platform/terminationrequest.h"
#include "utilities/componentlogger.h"

#include <log4cplus/loggingmacros.h>

ZQN_COMPONENT_LOGGER_AS(startUpLogger, "main")
ZQN_COMPONENT_LOGGER_AS(reconnectLogger, "appContextLR")

namespace {

constexpr int TunnelConnectionId = 1;

} // namespace

TunnelOpener::TunnelOpener(HandshakeOccasion occasion)
    : m_occasion(occasion)
{}

bool TunnelOpener::open(ClientPtr &client)
{
    const log4cplus::Logger &logger = m_occasion == HandshakeOccasion::StartUp ? startUpLogger() : reconnectLogger();
    std::optional<QString> redirection;
    openAndHandshake(*client, redirection);
    while (redirection) {
        LOG4CPLUS_INFO(logger, "Virtual Channel 2 TcpIp redirect with adresse : " << redirection->toStdString());
        client->shutdown();
        client = createTunnelClientOrLog(QStringLiteral("TcpIp"), logger);
        if (!client)
            return false;
        client->setConnectionString(redirection->toStdWString());
        std::optional<QString> next;
        openAndHandshake(*client, next);
        // At start-up the client on the far end of the redirection is the one.
        redirection = m_occasion == HandshakeOccasion::Reconnect ? next : std::nullopt;
    }
    return true;
}

// A request to end the relay ends a handshake that the add-in leaves waiting,
// and one that it keeps answering.
void TunnelOpener::openAndHandshake(quillmere::connection::ConnectionClientBase &client,
                                    std::optional<QString> &redirection)
{
    client.initConnection(TunnelConnectionId);
    client.connectDataSource(TunnelConnectionId);
    client.getConnection()->setShutdownEvent(platform::terminationRequestEvent());
    receiveDS(*client.getConnection(), TunnelConnectionId, redirection, m_occasion);
}
