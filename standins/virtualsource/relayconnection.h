#pragma once

#include "packet/basepacket.h"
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
    // Sends one request and waits for its answer: null when the connection ends first.
    quillmere::common::SharedPtr<quillmere::packet::BasePacket> exchange(quillmere::common::SharedPtr<quillmere::packet::BasePacket> request);
    // Waits for the next answer, as a further part of an answer comes: null
    // when the connection ends first.
    quillmere::common::SharedPtr<quillmere::packet::BasePacket> nextAnswer();
    // The answer of this packet number is given up: its parts still on their
    // way are dropped, never taken for the answer of a later request.
    void abandonAnswer(std::uint32_t packetNumber) { m_abandonedAnswer = packetNumber; }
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
    // The next packet read on the connection before its threads run; null on time-out.
    quillmere::common::SharedPtr<quillmere::packet::BasePacket> readDirectly(std::uint32_t timeoutMs);

    Events &m_events;
    quillmere::common::SyncedPacketQueue m_outgoing;
    quillmere::common::SyncedPacketQueue m_answers;
    platform::EventHandle m_answerArrived;
    platform::EventHandle m_ended;
    std::unique_ptr<SourcePipeClient> m_client;
    // Only the application's thread, which waits for the answers, uses it.
    std::optional<std::uint32_t> m_abandonedAnswer;
};
