/*
 * Plays the client's side of the scanning channel for one relay connection after another. run
 * accepts a relay and serve loops over its packets: each is reported, may first draw a packet
 * nobody asked for, and is then answered from the configuration or passed to a worker. A tunnel
 * request must come before its triplets, because it enters the connection in the map that they are
 * looked up in. With a worker pool, replies to triplets reach the relay through the pool's
 * callback, so writes and report lines go through functions that hold a mutex.
 */
#include "addinstandin.h"

#include "datasourceanswer.h"
#include "packet/loggingpacket.h"
#include "packetreport.h"
#include "platform/overlappedio.h"

#include <algorithm>
#include <cstring>
#include <future>
#include <iomanip>
#include <iterator>
#include <utility>

namespace {

// Packet types up to this value are triplets; answer() sends them to tripletAnswer before it looks
// at the tunnel's own types.
constexpr std::uint32_t HighestTripletType = 0xFFFF;
// Five 32-bit words, of which the four at the offsets below are read here.
constexpr std::size_t TunnelRequestLength = 20;
// The words of a tunnel request's configuration.
constexpr std::size_t CompressionOffset = 0;
constexpr std::size_t DataSourceIdOffset = 4;
constexpr std::size_t JpegQualityOffset = 8;
constexpr std::size_t ZipLevelOffset = 12;
// The data-source id of an identity packet nobody asked for.
constexpr std::uint32_t StrayDataSourceId = 0x5757;

std::uint32_t packetType(const wire::Bytes &bytes)
{
    return wire::field(bytes, wire::TypeOffset);
}

// The answer with data-source id 0 that ends the relay's handshake.
bool isLastDataSourceAnswer(const wire::Bytes &answer)
{
    return packetType(answer) == wire::DataSourceInfoType && wire::field(wire::payloadOf(answer), 1) == 0;
}

// An answer keeps the request's header (numbers and connection ids) with the
// payload replaced, as the add-in builds its answers in place.
wire::Bytes answerTo(const wire::Bytes &request, const wire::Bytes &payload)
{
    return wire::packet(wire::headerOf(request), payload);
}

// Where DG lies in the payload of a triplet of this type: behind the
// compression type of a memory transfer, behind the part fields and the
// compression type of a native or file transfer.
std::size_t tripletOffset(std::uint32_t type)
{
    return type == DAT_IMAGEMEMXFER ? 2 : type == DAT_IMAGENATIVEXFER || type == DAT_IMAGEFILEXFER ? 18 : 0;
}

// A scripted answer answers the call it came for, as a worker's does: its MSG
// is the request's (when both payloads hold a triplet).
wire::Bytes answeringCall(const wire::Bytes &request, wire::Bytes payload)
{
    // DG takes four bytes and DAT two, so MSG lies 6 bytes behind DG: at 6 in a plain triplet, 8
    // in a memory transfer and 24 in a native or file transfer. Copying it lets one script serve
    // calls with different messages.
    const std::size_t msgAt = tripletOffset(packetType(request)) + 6;
    const wire::Bytes requestPayload = wire::payloadOf(request);
    if (requestPayload.size() >= msgAt + 2 && payload.size() >= msgAt + 2)
        std::copy_n(requestPayload.begin() + msgAt, 2, payload.begin() + msgAt);
    return payload;
}

// The length counts bytes and includes the terminating zero: "ab" is written as 6, two characters
// and the zero. It has 16 bits, so the text must be short.
void appendText(wire::Bytes &bytes, const QString &text)
{
    wire::appendU16(bytes, static_cast<std::uint16_t>(2 * text.size() + 2));
    wire::appendUtf16(bytes, text);
    wire::appendU16(bytes, 0);
}

} // namespace

// The callback captures this object, which must therefore stay where it is for as long as the
// watch can report.
AddinStandIn::AddinStandIn(AddinConfig config, std::ostream &report)
    : m_config(std::move(config))
    , m_report(report)
    , m_workerWatch([this](const std::string &line) { reportLine(line); })
{}

// Returns only when listening fails, with 1; otherwise it serves relays one at a time until the
// process is ended.
int AddinStandIn::run()
{
    const platform::PeerSocket channel = platform::PeerSocket::listenChannel(m_config.channelName);
    // Opened once and before any relay is accepted, since redirection() puts the listener's port
    // into its packet.
    if (m_config.redirectToTcp)
        m_tcpListener = platform::PeerSocket::listenLoopbackTcp();
    if (!channel.isValid() || (m_config.redirectToTcp && !m_tcpListener.isValid())) {
        reportLine("cannot listen on channel " + m_config.channelName);
        return 1;
    }
    reportLine("listening " + m_config.channelName);
    for (;;) {
        PacketPeer relay(channel.accept());
        reportLine("connected channel");
        serve(relay, true);
    }
}

// Handles one relay until it hangs up or a write fails. onChannel is false for the TCP connection
// that follows a redirection, so a hello arriving there is answered and not redirected again.
void AddinStandIn::serve(PacketPeer &peer, bool onChannel)
{
    startWorkerPool(peer);
    for (wire::Bytes request = peer.read(); !request.empty(); request = peer.read()) {
        reportLine(packetReport(request));
        // A packet with version 1 is the relay's hello; it is answered with the error packet,
        // whatever its type.
        const bool hello = wire::field(request, wire::VersionOffset) == 1;
        if (hello && onChannel && m_config.redirectToTcp) {
            peer.write(redirection());
            peer.close();
            PacketPeer tcpRelay(m_tcpListener.accept());
            reportLine("connected tcp");
            // The nested call starts its own worker pool, cleans up and reports "closed", so this
            // one returns at once without repeating that.
            serve(tcpRelay, false);
            return;
        }
        // Must come before answer(): the relay has to see the unasked packet first, and a
        // notification looks up its connection, which answer() may erase.
        if (!hello && !sendUnasked(peer, request))
            break;
        const wire::Bytes reply = hello ? errorPacket() : answer(request);
        if (!sendAnswer(peer, request, reply))
            break;
        // Checked once the reply is out, so the relay has its answer and then waits on a
        // connection that stays open.
        if ((m_config.stallAfterHandshake && isLastDataSourceAnswer(reply)) || (m_config.stallInHandshake && hello))
            stall();
    }
    // The tunnel's workers end with it.
    m_workers.reset();
    m_connections.clear();
    reportLine("closed");
}

// Each packet of the handshake goes as a channel message of its own.
bool AddinStandIn::sendUnasked(PacketPeer &peer, const wire::Bytes &request)
{
    const std::uint32_t requestType = packetType(request);
    if (requestType == wire::TunnelInfoType && m_config.endlessHandshake) {
        // Built once and sent as many to a message as fit: the relay must
        // never find the channel empty.
        const wire::Bytes event = logEvent();
        wire::Bytes burst;
        while (burst.size() + event.size() <= platform::ChannelMessageLength)
            burst.insert(burst.end(), event.begin(), event.end());
        // Ends only when a write fails, that is, when the relay has gone; the false below then
        // makes serve leave its loop.
        while (writeToRelay(peer, burst)) {
        }
        return false;
    }
    if (requestType == wire::TunnelInfoType && !m_config.logLine.empty())
        return writeToRelay(peer, logEvent());
    if (requestType == wire::TunnelRequestType && m_config.strayIdentityTo)
        return writeToRelay(peer, strayIdentity());
    // Only for scripted answers: with a pool, notifications come from the workers themselves.
    const auto notify = m_config.notifications.find(requestType);
    if (notify != m_config.notifications.end() && !m_workers)
        return writeToRelay(peer, notification(request, notify->second));
    return true;
}

// Called for an empty reply too, since any later packet releases a held answer. With holding on, a
// tunnel request followed by a triplet gives nothing at first, then the tunnel's answer, then the
// triplet's.
bool AddinStandIn::sendAnswer(PacketPeer &peer, const wire::Bytes &request, const wire::Bytes &reply)
{
    if (m_config.holdTunnelAnswer && packetType(request) == wire::TunnelRequestType) {
        m_heldAnswer = reply;
        return true;
    }
    // The exchange empties the field before the write, so a held answer is sent once.
    if (!m_heldAnswer.empty() && !writeToRelay(peer, std::exchange(m_heldAnswer, {})))
        return false;
    return reply.empty() || writeParts(peer, reply);
}

// Never returns. The temporary promise lives until the wait is over and is never fulfilled, so the
// thread sleeps without using the processor.
void AddinStandIn::stall()
{
    reportLine("stalled");
    for (;;)
        std::promise<void>().get_future().wait();
}

// Sends the reply as often as its type's part count says, then the remaining packets of a script
// once each. With a count of 3 and a script of P and Q, the relay gets P, P, P, Q.
bool AddinStandIn::writeParts(PacketPeer &peer, const wire::Bytes &reply)
{
    const auto parts = m_config.answerParts.find(packetType(reply));
    const int count = parts == m_config.answerParts.end() ? 1 : parts->second;
    for (int part = 0; part < count; ++part) {
        if (!writeToRelay(peer, reply))
            return false;
    }
    // Taking the list out of the member keeps these packets from being sent again with the next
    // answer.
    for (const wire::Bytes &further : std::exchange(m_furtherReplies, {})) {
        if (!writeToRelay(peer, further))
            return false;
    }
    return true;
}

// Serving loop and pool callbacks both report here; the lock keeps lines whole and std::endl
// flushes each one, so a reader of a pipe sees it at once.
void AddinStandIn::reportLine(const std::string &line)
{
    std::lock_guard<std::mutex> lock(m_reportMutex);
    m_report << line << std::endl;
}

// The lock keeps a worker's packet from landing in the middle of one written by the serving loop.
bool AddinStandIn::writeToRelay(PacketPeer &peer, const wire::Bytes &bytes)
{
    std::lock_guard<std::mutex> lock(m_relayWriteMutex);
    return peer.write(bytes);
}

void AddinStandIn::startWorkerPool(PacketPeer &peer)
{
    // An earlier pool goes first, as its callback refers to the peer it was made for.
    m_workers.reset();
    if (m_config.workerProgram.empty())
        return;
    m_workers = std::make_unique<WorkerPool>(
        m_config.workerProgram, m_config.workerEndpoint, m_config.imageAnswers, m_workerWatch,
        [this, &peer](const wire::Bytes &bytes) { return writeToRelay(peer, bytes); },
        [this](const std::string &line) { reportLine(line); });
    // On failure the pool is dropped and serving goes on: with m_workers null, triplets are
    // answered from the script.
    if (!m_workers->listen()) {
        reportLine("cannot serve the workers on " + m_workers->endpoint());
        m_workers.reset();
        return;
    }
    reportLine("workers connect by " + m_workers->endpoint());
}

// An empty result means that nothing is to be sent from here, either because a worker will reply
// or because the packet gets no answer.
wire::Bytes AddinStandIn::answer(const wire::Bytes &request)
{
    const std::uint32_t type = packetType(request);
    if (type <= HighestTripletType)
        return tripletAnswer(request);
    switch (type) {
    case wire::TunnelInfoType:
        return tunnelInfoAnswer(request);
    case wire::DataSourceInfoType:
        return dataSourceInfoAnswer(request);
    case wire::TunnelRequestType:
        return tunnelRequestAnswer(request);
    case wire::TunnelDestroyType:
        // The worker of the connection echoes the destroy and exits.
        m_connections.erase(wire::field(request, wire::TunnelConnectionIdOffset));
        // Without a worker to take the destroy, the add-in echoes it itself. The map entry is
        // already gone, so later triplets of this connection get no answer.
        if (m_workers && m_workers->deliver(request))
            return {};
        return request;
    default:
        return {};
    }
}

wire::Bytes AddinStandIn::tunnelInfoAnswer(const wire::Bytes &request) const
{
    wire::Bytes payload;
    appendText(payload, QStringLiteral("standin-host"));
    appendText(payload, QStringLiteral("S-1-5-21-1000"));
    wire::appendU16(payload, m_config.acceptRelay ? 1 : 0);
    for (const std::uint16_t part : m_config.version)
        wire::appendU16(payload, part);
    // Seven zero bytes, at most six of them overwritten: a shorter prefix is padded and the last
    // byte stays zero.
    wire::Bytes prefix(7, 0);
    std::memcpy(prefix.data(), m_config.prefix.data(), std::min<std::size_t>(m_config.prefix.size(), 6));
    payload.insert(payload.end(), prefix.begin(), prefix.end());
    wire::appendU16(payload, 0);
    wire::Header header = wire::headerOf(request);
    header.version = 3;
    return wire::packet(header, payload);
}

wire::Bytes AddinStandIn::dataSourceInfoAnswer(const wire::Bytes &request) const
{
    const wire::Bytes requestPayload = wire::payloadOf(request);
    if (requestPayload.size() < 3 || requestPayload[0] != 0)
        return {};
    // The number is little-endian and counts from 1. With two sources, 1 and 2 give their
    // identities and 3 gives the answer with id 0 that tells the relay the list is over.
    const std::size_t requestId = requestPayload[1] | requestPayload[2] << 8;
    if (requestId >= 1 && requestId <= m_config.sources.size()) {
        const AddinConfig::Source &source = m_config.sources[requestId - 1];
        return answerTo(request, dataSourceAnswerPayload(source.remoteId, source.identifier, {}, source.identity));
    }
    return answerTo(request, dataSourceAnswerPayload(0, {}, {}, TW_IDENTITY{}));
}

wire::Bytes AddinStandIn::tunnelRequestAnswer(const wire::Bytes &request)
{
    const wire::Bytes configuration = wire::payloadOf(request);
    const std::uint32_t dataSourceId = wire::field(configuration, DataSourceIdOffset);
    const bool known = configuration.size() == TunnelRequestLength
                       && std::any_of(m_config.sources.begin(), m_config.sources.end(),
                                      [&](const auto &source) { return source.remoteId == dataSourceId; });
    wire::Bytes reply = request;
    std::uint32_t connectionId = 0;
    if (known) {
        // Counted up even if the worker then fails to start, so a number is not used twice: after
        // 1, a failed start uses up 2 and the next tunnel is 3. The failed one is answered with 0
        // and not entered in the map, which refuses its triplets.
        connectionId = ++m_lastConnectionId;
        if (m_workers && !startWorker(request, connectionId))
            connectionId = 0;
        else
            m_connections[wire::field(request, wire::TunnelConnectionIdOffset)] = connectionId;
    }
    wire::setField(reply, wire::RemoteConnectionIdOffset, connectionId);
    return reply;
}

// Expects a data-source id that tunnelRequestAnswer has found among the sources; the search result
// is used without a check.
bool AddinStandIn::startWorker(const wire::Bytes &request, std::uint32_t connectionId)
{
    const wire::Bytes configuration = wire::payloadOf(request);
    const std::uint32_t dataSourceId = wire::field(configuration, DataSourceIdOffset);
    const auto source = std::find_if(m_config.sources.begin(), m_config.sources.end(),
                                     [&](const auto &candidate) { return candidate.remoteId == dataSourceId; });
    WorkerPool::Request worker{};
    worker.relayConnection = wire::field(request, wire::TunnelConnectionIdOffset);
    worker.connectionId = connectionId;
    // The words are signed for the worker: 0xFFFFFFFF arrives as -1.
    worker.compression = static_cast<std::int32_t>(wire::field(configuration, CompressionOffset));
    worker.jpegQuality = static_cast<std::int32_t>(wire::field(configuration, JpegQualityOffset));
    worker.zipLevel = static_cast<std::int32_t>(wire::field(configuration, ZipLevelOffset));
    worker.identity = source->identity;
    worker.dataSourceId = dataSourceId;
    return m_workers->startWorker(worker);
}

// A triplet is answered only on a connection that a tunnel request has opened. The destroy option
// comes first, then the workers, then the script, and the echo is what remains.
wire::Bytes AddinStandIn::tripletAnswer(const wire::Bytes &request)
{
    const std::uint32_t connectionNumber = wire::field(request, wire::TunnelConnectionIdOffset);
    const auto connection = m_connections.find(connectionNumber);
    if (connection == m_connections.end())
        return {};
    // An empty optional equals no type, so without the option this is never taken.
    if (m_config.destroyOnType == packetType(request)) {
        // Copied before the erase, which invalidates the iterator.
        const std::uint32_t connectionId = connection->second;
        m_connections.erase(connection);
        // The worker's echo of the destroy is the add-in's destroy for the relay.
        if (m_workers && m_workers->deliver(wire::tunnelDestroy(connectionNumber, connectionId)))
            return {};
        return wire::tunnelDestroy(connectionNumber, connectionId);
    }
    if (m_workers) {
        // The worker's reply goes to the relay through the pool's callback, so there is none to
        // return.
        m_workers->deliver(request);
        return {};
    }
    const auto script = m_config.scriptedAnswers.find(packetType(request));
    if (script == m_config.scriptedAnswers.end() || script->second.empty()) {
        wire::Bytes echo = request;
        wire::setField(echo, wire::RemoteConnectionIdOffset, connection->second);
        return echo;
    }
    std::vector<wire::Bytes> replies;
    for (const std::vector<std::uint8_t> &payload : script->second) {
        replies.push_back(answerTo(request, answeringCall(request, payload)));
        wire::setField(replies.back(), wire::RemoteConnectionIdOffset, connection->second);
    }
    // The first packet is returned as the reply and the others wait in m_furtherReplies for
    // writeParts: a script of three returns one and stores two. The list has at least one entry
    // here, as an empty script was echoed above.
    m_furtherReplies.assign(std::make_move_iterator(replies.begin() + 1), std::make_move_iterator(replies.end()));
    return std::move(replies.front());
}

wire::Bytes AddinStandIn::logEvent() const
{
    const log4cplus::spi::InternalLoggingEvent event("addin", log4cplus::WARN_LOG_LEVEL, m_config.logLine, __FILE__,
                                                     __LINE__);
    quillmere::packet::LoggingPacket packet;
    packet.buildFromEvent(event);
    // Copied out, because the packet and its buffer end with this function.
    return wire::Bytes(packet.getData(), packet.getData() + packet.getLength());
}

// Needs strayIdentityTo to be set, which sendUnasked checks. Apart from the first byte and the
// data-source id, the payload is zeros.
wire::Bytes AddinStandIn::strayIdentity() const
{
    wire::Header header;
    header.type = wire::DataSourceInfoType;
    header.tunnelConnectionId = *m_config.strayIdentityTo;
    wire::Bytes payload(193, 0);
    payload[0] = 1;
    wire::setField(payload, 1, StrayDataSourceId);
    return wire::packet(header, payload);
}

wire::Bytes AddinStandIn::notification(const wire::Bytes &request, std::uint16_t message) const
{
    const std::uint32_t connectionNumber = wire::field(request, wire::TunnelConnectionIdOffset);
    const auto connection = m_connections.find(connectionNumber);
    wire::Header header;
    header.type = 0; // DAT_NULL
    header.tunnelConnectionId = connectionNumber;
    // A connection that is not open gets 0 here, and the notification is still sent.
    header.remoteConnectionId = connection == m_connections.end() ? 0 : connection->second;
    wire::Bytes payload;
    wire::appendU32(payload, 1); // DG_CONTROL
    wire::appendU16(payload, 0); // DAT_NULL
    wire::appendU16(payload, message);
    return wire::packet(header, payload);
}

wire::Bytes AddinStandIn::errorPacket()
{
    const QString message = QStringLiteral("Version 1 is not supported");
    wire::Bytes payload;
    // The length leaves out the zero that follows: 26 characters give 52. The redirection packet
    // counts its terminator.
    wire::appendU32(payload, static_cast<std::uint32_t>(2 * message.size()));
    wire::appendUtf16(payload, message);
    wire::appendU32(payload, 0);
    wire::Header header;
    header.type = wire::ErrorType;
    return wire::packet(header, payload);
}

wire::Bytes AddinStandIn::redirection() const
{
    const QString target = QStringLiteral("127.0.0.1:%1").arg(m_tcpListener.port());
    wire::Bytes payload;
    wire::appendU32(payload, 1);
    wire::appendU32(payload, static_cast<std::uint32_t>(2 * target.size() + 2));
    wire::appendUtf16(payload, target);
    wire::appendU16(payload, 0);
    wire::Header header;
    header.type = wire::TunnelRedirectionType;
    return wire::packet(header, payload);
}
