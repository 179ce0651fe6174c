/*
 * Runs the opening exchange on a tunnel: a hello, a version request, then one request for each
 * data source until an answer with ID 0 or a redirection ends it. The loop in run sends the step
 * named by m_next and reads; the handler of the received packet picks the next step and says
 * whether to send, read on or stop. Host data, version and sources go into the shared
 * AppContextTunnelEntryPoint, a redirection goes back to the caller. A refused version or a
 * request to end the relay leaves by exception, so a normal return means the exchange was
 * completed.
 */
#include "helpers/startuphandshake.h"

#include "appcontext/appcontexttunnelentrypoint.h"
#include "connection/connectionbase.h"
#include "helpers/logreplay.h"
#include "packet/datasourceinfopacket.h"
#include "packet/errorpacket.h"
#include "packet/loggingpacket.h"
#include "packet/packetv1.h"
#include "packet/tunnelinfopacket.h"
#include "packet/tunnelredirectionpacket.h"
#include "utilities/componentlogger.h"
#include "widgets/messagebox.h"
#include "zqntwaintunnel/syncedpacketqueue.h"

#include "platform/terminationrequest.h"
#include "platform/wait.h"

#include <QCoreApplication>
#include <log4cplus/loggingmacros.h>

using quillmere::common::SharedPtr;
using quillmere::common::SharedPtrCast;
using quillmere::connection::ConnectionBase;
using quillmere::packet::BasePacket;
using quillmere::packet::DataSourceInfoPacket;
using quillmere::packet::ErrorPacket;
using quillmere::packet::TunnelInfoPacket;
using quillmere::packet::TunnelRedirectionPacket;
using quillmere::widgets::showMessageBox;
using quillmere::zqnscan::AppContextTunnelEntryPoint;

namespace {

ZQN_COMPONENT_LOGGER_AS(startUpLogger, "main")
ZQN_COMPONENT_LOGGER_AS(reconnectLogger, "appContextLR")

const QString clientVersionText =
    QStringLiteral("Wrong Version of ZqnScan Client detected! Please update the client! ZqnScan will shutdown now.");
const QString clientVersionTitle = QStringLiteral("Wrong Version of ZqnScan Client detected!");
const QString serverVersionText = QStringLiteral(
    "Wrong Version of ZqnScan Server detected! Please update the ZqnScan Server part! ZqnScan will shutdown now.");
const QString serverVersionTitle = QStringLiteral("Wrong Version of ZqnScan Server detected!");

std::string versionText(const TunnelInfoPacket::VersionInfo &version)
{
    return std::to_string(version[0]) + "." + std::to_string(version[1]) + "." + std::to_string(version[2]) + "."
           + std::to_string(version[3]);
}

std::string relayVersionText()
{
    return versionText({RelayVersion[0], RelayVersion[1], RelayVersion[2], RelayVersion[3]});
}

// One run of the exchange: what to send next and what follows a registered source.
class Handshake
{
public:
    Handshake(ConnectionBase &tunnel, std::uint32_t tunnelConnectionId, HandshakeOccasion occasion)
        : m_tunnel(tunnel)
        , m_tunnelConnectionId(tunnelConnectionId)
        , m_context(AppContextTunnelEntryPoint::instance())
        , m_occasion(occasion)
    {}

    bool run(std::optional<QString> &redirection);

private:
    enum class Step { Hello = 1, TunnelInfo = 2, DataSourceInfo = 3 };
    // What a received packet means for the exchange.
    enum class Outcome { Send, Read, Done };

    void send();
    void endIfQuitRequested();
    void sendNumbered(const SharedPtr<BasePacket> &packet);
    Outcome handle(const SharedPtr<BasePacket> &packet, std::optional<QString> &redirection);
    Outcome handleError(ErrorPacket &packet);
    Outcome handleTunnelInfo(TunnelInfoPacket &packet);
    Outcome handleDataSourceInfo(DataSourceInfoPacket &packet);
    Outcome handleRedirection(TunnelRedirectionPacket &packet, std::optional<QString> &redirection);
    const log4cplus::Logger &logger() const;
    void logCount() const;
    [[noreturn]] void refuseOldClient();

    ConnectionBase &m_tunnel;
    std::uint32_t m_tunnelConnectionId;
    AppContextTunnelEntryPoint &m_context;
    HandshakeOccasion m_occasion;
    Step m_next = Step::Hello;
    // The step to go on with after a source has been registered.
    Step m_resume = Step::Hello;
    // Goes up once for each registered source, so it is one more than their number.
    std::uint16_t m_requestId = 1;
};

bool Handshake::run(std::optional<QString> &redirection)
{
    Outcome outcome = Outcome::Send;
    while (outcome != Outcome::Done) {
        if (outcome == Outcome::Send)
            send();
        // The wait has no time limit. The shutdown event, which the opener sets on the connection
        // before the handshake, is what ends it when nothing arrives.
        quillmere::connection::ReadPacketResult received = m_tunnel.readPacket(platform::INFINITE);
        // An answer in the V1 format marks a client that is too old. refuseOldClient throws, so
        // the lines below see no such packet.
        if (received.packetV1)
            refuseOldClient();
        // A read without a packet must not lead to Send, or the request still waiting for its
        // answer would go out twice.
        outcome = received.packet ? handle(received.packet, redirection) : Outcome::Read;
        // Looked at after Done as well: a request to end that arrives with the last packet still
        // throws.
        endIfQuitRequested();
    }
    return true;
}

// A read that finds data never looks at the shutdown event, so an add-in that
// keeps answering would hold the relay for ever: the request to end it is looked
// at after every packet. The window is kept alive meanwhile, so that "&Quit" can
// be chosen; socket notifiers wait for the event loop, which would take a
// request to end for its own.
void Handshake::endIfQuitRequested()
{
    QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers);
    const platform::Event &request = *platform::terminationRequestEvent();
    // A timeout of 0 only polls the event, so the exchange is not held up here.
    if (platform::waitForAny({platform::Waitable::forEvent(request)}, 0) == platform::WAIT_OBJECT_0)
        ZQN_THROW(ConnectionBase::ConnectionShutdownException, L"Shutdown event received!");
}

void Handshake::send()
{
    switch (m_next) {
    case Step::Hello: {
        // The hello is the one message written in the V1 format, and it carries no number from the
        // registry.
        quillmere::common::PacketV1 hello;
        quillmere::common::PacketV1::makeHello(hello);
        m_tunnel.writePacketV1(hello);
        break;
    }
    case Step::TunnelInfo: {
        auto request = std::make_shared<TunnelInfoPacket>();
        request->buildRequest(m_tunnelConnectionId, RelayVersion[0], RelayVersion[1], RelayVersion[2], RelayVersion[3]);
        sendNumbered(request);
        break;
    }
    case Step::DataSourceInfo: {
        auto request = std::make_shared<DataSourceInfoPacket>();
        request->buildRequest(m_tunnelConnectionId, m_requestId);
        sendNumbered(request);
        break;
    }
    }
}

void Handshake::sendNumbered(const SharedPtr<BasePacket> &packet)
{
    packet->setRemoteConnectionID(0);
    // Drawn at each sending, so a request that is repeated after an error gets a new packet
    // number.
    packet->setPacketNumber(m_context.getConnectionRegistry().nextPacketNumber());
    m_tunnel.writePacket(packet);
}

Handshake::Outcome Handshake::handle(const SharedPtr<BasePacket> &packet, std::optional<QString> &redirection)
{
    // A cast to a type that does not fit gives null, so the packet falls through to the next test.
    if (auto error = SharedPtrCast<ErrorPacket>(packet))
        return handleError(*error);
    if (auto redirect = SharedPtrCast<TunnelRedirectionPacket>(packet))
        return handleRedirection(*redirect, redirection);
    if (auto info = SharedPtrCast<DataSourceInfoPacket>(packet))
        return handleDataSourceInfo(*info);
    if (auto tunnelInfo = SharedPtrCast<TunnelInfoPacket>(packet))
        return handleTunnelInfo(*tunnelInfo);
    if (auto log = SharedPtrCast<quillmere::packet::LoggingPacket>(packet)) {
        replayLog(*log, *m_context.getClientQueue());
        // A log packet answers no request: the one already sent is still open, so the loop only
        // reads on.
        return Outcome::Read;
    }
    if (m_occasion == HandshakeOccasion::StartUp)
        LOG4CPLUS_FATAL(logger(), "Unknown packet received during startup! Dropping Packet!");
    else
        LOG4CPLUS_ERROR(logger(), "Unkown packet received, dropping packet!");
    return Outcome::Read;
}

// Besides reporting trouble, an error packet moves the exchange on from the hello to the version
// request. Later on it goes back to that request, but m_requestId stays: an error on source
// request 3 leads to the version request and then to source request 3 again.
Handshake::Outcome Handshake::handleError(ErrorPacket &packet)
{
    packet.unpackStream();
    if (const std::optional<QString> message = packet.getMessage())
        LOG4CPLUS_ERROR(logger(), "Error Packet received! The message was: " << message->toStdString());
    m_next = m_resume = Step::TunnelInfo;
    return Outcome::Send;
}

// The context is filled before the version checks, so a refused client's values are stored too. A
// missing host name or SID is stored as an empty string, whereas a missing prefix leaves the
// current one in place.
Handshake::Outcome Handshake::handleTunnelInfo(TunnelInfoPacket &packet)
{
    packet.unpackAnswerStream();
    const TunnelInfoPacket::VersionInfo version = packet.getVersionInfo();
    m_context.setClientHostName(packet.getHostName().value_or(QString()));
    m_context.setClientHostSid(packet.getHostSid().value_or(QString()));
    if (const std::optional<std::string> prefix = packet.getDataSourceNamePrefix())
        m_context.setDataSourceNamePrefix(*prefix);
    m_context.setClientVersion(version);

    // The far end's verdict on the relay's version comes first; only then is the far end's own
    // version judged.
    if (!packet.isAccpetedByRdpDLL()) {
        LOG4CPLUS_FATAL(logger(), "Wrong Version of ZqnScan Server detected! Client Version was "
                                      << versionText(version) << " Server Version :" << relayVersionText());
        showMessageBox(serverVersionText, serverVersionTitle);
        ZQN_THROW(VersionRefusedException, L"Wrong version of server detected!");
    }
    if (version[0] == 0 || version[1] == 0) {
        LOG4CPLUS_FATAL(logger(), "Wrong Version of ZqnScan Client detected! Client Version was "
                                      << versionText(version) << " Server Version :" << relayVersionText());
        showMessageBox(clientVersionText, clientVersionTitle);
        ZQN_THROW(VersionRefusedException, L"Wrong version of client detected!");
    }
    m_next = m_resume = Step::DataSourceInfo;
    return Outcome::Send;
}

// ID 0 marks the end of the list and is not registered. With two sources, requests 1 and 2 are
// answered with their IDs, request 3 with 0, and the count logged at start-up is 2.
Handshake::Outcome Handshake::handleDataSourceInfo(DataSourceInfoPacket &packet)
{
    packet.unpackStream();
    const std::uint32_t dataSourceId = packet.getDataSourceID();
    if (dataSourceId == 0) {
        if (m_occasion == HandshakeOccasion::StartUp)
            logCount();
        return Outcome::Done;
    }
    m_context.getDataSourceManager().addOrReactivate(m_tunnelConnectionId, dataSourceId, packet.getMd5Id(),
                                                     packet.getIdentity());
    // Raised only after the source has been registered, so the next request asks with a new
    // number.
    ++m_requestId;
    m_next = m_resume;
    return Outcome::Send;
}

// Ends the exchange on this tunnel at once, without asking for further sources; the caller has to
// open the connection named in the string and run a new exchange there.
Handshake::Outcome Handshake::handleRedirection(TunnelRedirectionPacket &packet, std::optional<QString> &redirection)
{
    packet.unpackStream();
    redirection = packet.getConnectionString();
    if (m_occasion == HandshakeOccasion::StartUp) {
        LOG4CPLUS_DEBUG(logger(), "Virtual Channel 2 TcpIp redirect recieved!");
        logCount();
    }
    return Outcome::Done;
}

const log4cplus::Logger &Handshake::logger() const
{
    return m_occasion == HandshakeOccasion::StartUp ? startUpLogger() : reconnectLogger();
}

// m_requestId is the number of the request still open, hence the one taken off.
void Handshake::logCount() const
{
    LOG4CPLUS_INFO(logger(), " " << (m_requestId - 1) << " redirected Datasource/s received!");
}

// A V1 answer is refused before any version has been received, so there is no number to log here.
void Handshake::refuseOldClient()
{
    showMessageBox(clientVersionText, clientVersionTitle);
    ZQN_THROW(VersionRefusedException, L"Wrong version of client detected!");
}

} // namespace

// The tunnel must be connected and have its shutdown event set. The redirection is written only
// when such a packet arrives, so the caller passes it in empty and tests it afterwards.
bool receiveDS(ConnectionBase &tunnel, std::uint32_t tunnelConnectionId, std::optional<QString> &redirection,
               HandshakeOccasion occasion)
{
    return Handshake(tunnel, tunnelConnectionId, occasion).run(redirection);
}
