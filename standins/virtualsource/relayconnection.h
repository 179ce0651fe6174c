#pragma once

#include "packet/basepacket.h"
#include "packet/tripletpacket.h"
#include "platform/event.h"
#include "twain/twaintypes.h"
#include "utilities/sharedptr.h"
#include "zqntwaintunnel/syncedpacketqueue.h"

#include <cstdint>
#include <memory>
#include <optional>

class SourcePipeClient;

// One connection of a virtual data source to the relay of its session. It
// first asks, on the connection itself, for the identity of a client data
// source or for a tunnel to it; a granted tunnel then runs a reader and a
// writer thread, through which each request waits for its answer. Every wait
// ends when the connection does: nothing here waits for a relay or a worker
// that has gone.
//
// An answer is matched to the request it answers: it is a triplet packet of
// the request's DAT, names the request's DG and MSG, and carries a packet
// number that answers no earlier request (the relay stamps each request with
// the next even number, so an answer's number comes after the last answer's).
// The further parts of an answer carry the number of its first. Whatever
// answers nothing (a surplus part, the rest of a given-up answer, an answer to
// no call) is dropped with a log line, never taken for a later answer.
class RelayConnection
{
public:
    // What the connection tells its data source, on the reader's thread.
    class Events
    {
    public:
        // A notification of the client's data source (MSG_XFERREADY, MSG_CLOSEDSREQ, ...).
        virtual void notificationArrived(TW_UINT16 MSG) = 0;
        // The tunnel is gone: the relay, the client or the worker ended it, or the pipe broke.
        virtual void connectionEnded() = 0;

    protected:
        ~Events() = default;
    };

    // Connects to the relay's pipe; throws ConnectionInitializedException when
    // no relay serves it.
    explicit RelayConnection(Events &events);
    // Stops the threads and closes the pipe.
    ~RelayConnection();
    RelayConnection(const RelayConnection &) = delete;
    RelayConnection &operator=(const RelayConnection &) = delete;

    // The identity of the client data source that the relay knows by this local
    // id, its product name prefixed; nothing when the relay holds no active
    // source of that id or does not answer in time.
    std::optional<TW_IDENTITY> askIdentity(std::uint32_t localId);
    // Asks for a tunnel to that source; true when the client granted it, and
    // the threads run from then on.
    bool openTunnel(std::uint32_t localId);
    // Sends one request and waits, with no limit (the user may be busy in the
    // client source's dialog), for its answer: null when the connection ends first.
    quillmere::common::SharedPtr<quillmere::packet::TripletPacket>
    exchange(const quillmere::common::SharedPtr<quillmere::packet::TripletPacket> &request);
    // Waits up to `timeoutMs` for the next packet of the answer taken last, as
    // a further part of it comes: null when the connection ends or the time
    // runs out first.
    quillmere::common::SharedPtr<quillmere::packet::BasePacket> nextPart(std::uint32_t timeoutMs);
    bool hasEnded() const;
    // Ends the tunnel from this side and waits, for a while, for the relay to
    // confirm.
    void end();

    // For the reader thread.
    void packetArrived(quillmere::common::SharedPtr<quillmere::packet::BasePacket> &packet);
    void readerEnded();
    // For the writer thread.
    quillmere::common::SyncedPacketQueue &outgoing() { return m_outgoing; }

private:
    void send(quillmere::common::SharedPtr<quillmere::packet::BasePacket> packet);
    // The next packet received that `belongs` takes, dropping those it does
    // not; null when the connection ends or `timeoutMs` passes first.
    template <class Belongs>
    quillmere::common::SharedPtr<quillmere::packet::BasePacket> takeAnswer(Belongs belongs, std::uint32_t timeoutMs);
    bool answersRequest(const quillmere::packet::BasePacket &packet,
                        const quillmere::packet::TripletPacket &request) const;
    // The next packet read on the connection before its threads run; null on time-out.
    quillmere::common::SharedPtr<quillmere::packet::BasePacket> readDirectly(std::uint32_t timeoutMs);

    Events &m_events;
    quillmere::common::SyncedPacketQueue m_outgoing;
    quillmere::common::SyncedPacketQueue m_answers;
    platform::EventHandle m_answerArrived;
    platform::EventHandle m_ended;
    std::unique_ptr<SourcePipeClient> m_client;
    // Only the application's thread, which waits for the answers, uses them:
    // the packet number and type of the answer taken last.
    std::optional<std::uint32_t> m_lastAnswer;
    std::uint32_t m_lastAnswerType = 0;
};
