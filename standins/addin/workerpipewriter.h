#pragma once

#include "support/packetpeer.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

// The packets for one worker, written to its pipe in the order they came by a
// thread of their own, so that a worker that reads nothing holds up nobody
// but its own connection. They wait until the worker has connected. At most
// one packet of the largest size may wait, as the relay allows a data source
// that reads nothing.
class WorkerPipeWriter
{
public:
    WorkerPipeWriter();
    // A write under way ends only when the pipe is hung up: its owner does that first.
    ~WorkerPipeWriter();
    WorkerPipeWriter(const WorkerPipeWriter &) = delete;
    WorkerPipeWriter &operator=(const WorkerPipeWriter &) = delete;

    // False, and nothing queued, when the packet would make more wait than
    // that: the worker does not read, and its connection must end.
    bool queue(wire::Bytes packet);
    // The worker has connected: what waits goes to it.
    void connect(std::shared_ptr<PacketPeer> pipe);

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<wire::Bytes> m_packets;
    std::size_t m_bytes = 0;
    std::shared_ptr<PacketPeer> m_pipe;
    bool m_stopping = false;
    std::thread m_thread;
};
