#pragma once

#include "addinconfig.h"
#include "support/packetpeer.h"
#include "workerpool.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>

// The client side of the tunnel, as far as the relay needs one: it answers the
// start-up handshake and hands out connection ids for tunnel requests. With a
// worker program it starts one worker per connection and relays its packets;
// without, it answers the forwarded triplets from its script and echoes
// destroys, as a worker would. Every packet it receives is reported on
// `report`, one line each.
class AddinStandIn
{
public:
    AddinStandIn(AddinConfig config, std::ostream &report);

    // Serves one relay after the other on the channel; returns only on failure.
    int run();

private:
    // Serves one tunnel until the relay closes it.
    void serve(PacketPeer &peer, bool onChannel);
    // What goes to the relay before the answer to a request of that type.
    bool sendUnasked(PacketPeer &peer, const wire::Bytes &request);
    // The answer, or holds it back behind the next one.
    bool sendAnswer(PacketPeer &peer, const wire::Bytes &request, const wire::Bytes &reply);
    [[noreturn]] void stall();
    // Writes the reply, as often as its type is answered in parts, and the
    // further packets of a scripted answer; false when the relay has gone.
    bool writeParts(PacketPeer &peer, const wire::Bytes &reply);
    void reportLine(const std::string &line);
    // Every write to the relay: the workers' packets go to it from their threads.
    bool writeToRelay(PacketPeer &peer, const wire::Bytes &bytes);
    // Starts the workers of this tunnel, when the add-in has a worker program.
    void startWorkerPool(PacketPeer &peer);
    bool startWorker(const wire::Bytes &request, std::uint32_t connectionId);
    // The answer to one packet from the relay; empty when it needs none.
    wire::Bytes answer(const wire::Bytes &request);
    wire::Bytes tunnelInfoAnswer(const wire::Bytes &request) const;
    wire::Bytes dataSourceInfoAnswer(const wire::Bytes &request) const;
    wire::Bytes tunnelRequestAnswer(const wire::Bytes &request);
    wire::Bytes tripletAnswer(const wire::Bytes &request);
    static wire::Bytes errorPacket();
    wire::Bytes logEvent() const;
    wire::Bytes strayIdentity() const;
    // The client data source's notification for the connection of a triplet request.
    wire::Bytes notification(const wire::Bytes &request, std::uint16_t message) const;
    wire::Bytes redirection() const;

    AddinConfig m_config;
    std::ostream &m_report;
    platform::PeerSocket m_tcpListener;
    // The relay's connection number -> our id for that connection.
    std::map<std::uint32_t, std::uint32_t> m_connections;
    std::uint32_t m_lastConnectionId = 500;
    wire::Bytes m_heldAnswer;
    // The packets of a scripted answer after its first.
    std::vector<wire::Bytes> m_furtherReplies;
    std::mutex m_reportMutex;
    std::mutex m_relayWriteMutex;
    // Outlives every tunnel's pool: a worker may end long after its tunnel.
    WorkerWatch m_workerWatch;
    std::unique_ptr<WorkerPool> m_workers;
};
