/*
 * Carries triplets between the virtual source and the relay over a pipe, first by direct reads and
 * writes, then through queues. The direct calls, askIdentity and openTunnel, come before the
 * client's threads, which a successful openTunnel starts. From then on exchange and end push into
 * m_outgoing, while packetArrived hands notifications to the Events object and puts other triplets
 * into m_answers. There takeAnswer looks for the packet that exchange or nextPart wants and drops
 * what does not fit. An ended reader sets m_ended, which releases the waits in takeAnswer and end.
 */
#include "relayconnection.h"

#include "packet/datasourceinfopacket.h"
#include "packet/tripletpackets.h"
#include "packet/tunneldestroypacket.h"
#include "packet/tunnelrequestpacket.h"
#include "platform/wait.h"
#include "sourcepipeclient.h"
#include "utilities/componentlogger.h"

#include <log4cplus/loggingmacros.h>

#include <chrono>
#include <vector>

using quillmere::common::SharedPtr;
using quillmere::common::SharedPtrCast;
using quillmere::common::SyncedPacketQueue;
using quillmere::packet::BasePacket;
using quillmere::packet::DataSourceInfoPacket;
using quillmere::packet::TripletPacket;
using quillmere::packet::TunnelDestroyPacket;
using quillmere::packet::TunnelRequestPacket;

namespace {

ZQN_COMPONENT_LOGGER("RelayConnection")

// The relay's default pipe, which it serves once its start-up handshake is done.
const std::wstring RelayPipeName = L"zqnScanEntryPoint";
// The relay answers identity requests itself, at once.
constexpr std::uint32_t IdentityWaitMs = 5000;
// A tunnel request goes to the client, which starts a worker first; the relay
// may also reconnect its tunnel before it forwards the request.
constexpr std::uint32_t TunnelWaitMs = 30000;
// How long a closing source waits for the relay to confirm the end.
constexpr std::uint32_t EndWaitMs = 5000;

} // namespace

RelayConnection::RelayConnection(Events &events)
    : m_events(events)
    , m_answerArrived(platform::createEvent(platform::Event::Reset::Auto))
    , m_ended(platform::createEvent(platform::Event::Reset::Manual))
    , m_client(std::make_unique<SourcePipeClient>(*this))
{
    // The listener is in place before the connection is made, so no answer is queued without a
    // signal. Its owner tag 0 has to match the one that takeAnswer asks for.
    m_answers.addListener(m_answerArrived, SyncedPacketQueue::Key{SyncedPacketQueue::Key::Field::OwnerTag, 0});
    m_client->setPipeBaseName(RelayPipeName);
    m_client->initConnection(0);
}

RelayConnection::~RelayConnection()
{
    // The client goes first, as it was given this object to report to and its packets end up in
    // m_answers.
    m_client->shutdown();
    m_answers.removeListener(m_answerArrived);
}

std::optional<TW_IDENTITY> RelayConnection::askIdentity(std::uint32_t localId)
{
    auto request = std::make_shared<DataSourceInfoPacket>();
    request->buildRequest(0, static_cast<std::uint16_t>(localId));
    send(request);
    const auto answer = SharedPtrCast<DataSourceInfoPacket>(readDirectly(IdentityWaitMs));
    if (!answer)
        return std::nullopt;
    answer->unpackStream();
    if (answer->getDataSourceID() == 0)
        return std::nullopt;
    return answer->getIdentity();
}

bool RelayConnection::openTunnel(std::uint32_t localId)
{
    auto request = std::make_shared<TunnelRequestPacket>();
    const std::uint8_t configuration[TunnelRequestPacket::PayloadLength] = {};
    request->build(0, configuration, sizeof configuration, false);
    // The id is set in the unpacked configuration, so updatePayload must follow before the packet
    // is sent.
    request->unpackStream();
    request->getConfig().dataSourceId = localId;
    request->updatePayload();
    send(request);
    const auto answer = SharedPtrCast<TunnelRequestPacket>(readDirectly(TunnelWaitMs));
    if (!answer || answer->getRemoteConnectionID() == 0) {
        LOG4CPLUS_INFO(logger(), "The relay refused a tunnel to data source " << localId);
        return false;
    }
    // Both direct reads are over by now. Threads started sooner could take the very packet that
    // readDirectly waits for.
    m_client->startThreads();
    return true;
}

SharedPtr<TripletPacket> RelayConnection::exchange(const SharedPtr<TripletPacket> &request)
{
    SharedPtr<BasePacket> packet = request;
    m_outgoing.push(packet);
    const SharedPtr<BasePacket> answer =
        takeAnswer([&](const BasePacket &candidate) { return answersRequest(candidate, *request); }, platform::INFINITE);
    if (!answer)
        return {};
    // The number and type let nextPart recognise the later parts of this answer, and the number
    // lets the next exchange turn away leftovers.
    m_lastAnswer = answer->getPacketNumber();
    m_lastAnswerType = answer->getType();
    return SharedPtrCast<TripletPacket>(answer);
}

SharedPtr<BasePacket> RelayConnection::nextPart(std::uint32_t timeoutMs)
{
    return takeAnswer(
        [&](const BasePacket &candidate) {
            return candidate.getPacketNumber() == m_lastAnswer && candidate.getType() == m_lastAnswerType;
        },
        timeoutMs);
}

// Accepts a packet only if it is newer than the last accepted answer, judged by the signed
// difference of their numbers. After 10, another 10 (a late part) gives 0 and 8 gives -2, so both
// are refused; after 4294967295, number 1 gives 2 and passes.
bool RelayConnection::answersRequest(const BasePacket &packet, const TripletPacket &request) const
{
    const auto *answer = dynamic_cast<const TripletPacket *>(&packet);
    if (answer == nullptr || packet.getType() != request.getType())
        return false;
    // Serial numbers: the relay's count wraps round after 2^32.
    if (m_lastAnswer && static_cast<std::int32_t>(packet.getPacketNumber() - *m_lastAnswer) <= 0)
        return false;
    // An answer that cannot even name its triplet is still this request's,
    // and fails as it is restored.
    const std::optional<TripletPacket::Triplet> triplet = answer->carriedTriplet();
    // The type has already matched the DAT, which leaves DG and MSG to compare.
    return !triplet || (triplet->DG == request.getDG() && triplet->MSG == request.getMSG());
}

template <class Belongs>
SharedPtr<BasePacket> RelayConnection::takeAnswer(Belongs belongs, std::uint32_t timeoutMs)
{
    const std::vector<platform::Waitable> answerOrEnd{platform::Waitable::forEvent(*m_answerArrived),
                                                      platform::Waitable::forEvent(*m_ended)};
    // One deadline covers the whole call, so packets that are dropped on the way do not lengthen
    // the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // An answer that came before the end is still the answer.
        if (SharedPtr<BasePacket> answer = m_answers.takePacketByOwner(0)) {
            if (belongs(*answer))
                return answer;
            const auto triplet = SharedPtrCast<TripletPacket>(answer);
            const auto named = triplet ? triplet->carriedTriplet() : std::nullopt;
            LOG4CPLUS_WARN(logger(), "A packet of type 0x" << std::hex << answer->getType() << std::dec << " (MSG 0x"
                                                           << std::hex << (named ? named->MSG : 0) << std::dec
                                                           << ", packet number " << answer->getPacketNumber()
                                                           << ") answers no request waiting here; it is dropped");
            continue;
        }
        if (hasEnded())
            return {};
        std::uint32_t waitMs = platform::INFINITE;
        if (timeoutMs != platform::INFINITE) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline
                                                                                    - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return {};
            waitMs = static_cast<std::uint32_t>(left.count());
        }
        // The result is not needed, because the next pass checks the queue, the end and the clock
        // itself. The auto-reset event may signal once for two packets, so the loop must empty the
        // queue before it waits here again.
        platform::waitForAny(answerOrEnd, waitMs);
    }
}

bool RelayConnection::hasEnded() const
{
    // A wait of 0 ms only polls, and since the event is manual-reset, asking does not clear it for
    // others.
    return platform::waitForAny({platform::Waitable::forEvent(*m_ended)}, 0) == platform::WAIT_OBJECT_0;
}

// Gives no sign of whether the relay confirmed: after EndWaitMs it returns all the same.
void RelayConnection::end()
{
    if (hasEnded())
        return;
    auto destroy = std::make_shared<TunnelDestroyPacket>();
    destroy->build(0, 0);
    SharedPtr<BasePacket> packet = destroy;
    m_outgoing.push(packet);
    // The relay sends the destroy back once the worker has ended the connection.
    platform::waitForAny({platform::Waitable::forEvent(*m_ended)}, EndWaitMs);
}

void RelayConnection::packetArrived(SharedPtr<BasePacket> &packet)
{
    // This test has to come before the one for triplets, because a notification is a triplet
    // packet too and would otherwise be queued as an answer.
    if (packet->getType() == quillmere::packet::TripletPacketDatNull::TypeId) {
        const auto notification = SharedPtrCast<TripletPacket>(packet);
        try {
            // A notification is a request of the worker's: unwrapping it reads its message.
            notification->unwrap();
        } catch (const quillmere::common::BaseException &error) {
            LOG4CPLUS_ERROR(logger(), "A notification that cannot be read is dropped: " << error.what());
            return;
        }
        m_events.notificationArrived(notification->getMSG());
        return;
    }
    if (!packet->isTripletPacket()) {
        LOG4CPLUS_ERROR(logger(), "A packet of type " << packet->getType() << " is no answer; it is dropped");
        return;
    }
    m_answers.push(packet);
}

void RelayConnection::readerEnded()
{
    // Set before the callback, so that hasEnded is already true for whatever the callback does.
    m_ended->set();
    m_events.connectionEnded();
}

void RelayConnection::send(SharedPtr<BasePacket> packet)
{
    m_client->getConnection()->writePacket(packet);
}

// Returns the next packet of whatever type, bypassing packetArrived and m_answers, so the callers
// cast it and check the result for null.
SharedPtr<BasePacket> RelayConnection::readDirectly(std::uint32_t timeoutMs)
{
    return m_client->getConnection()->readPacket(timeoutMs).packet;
}
