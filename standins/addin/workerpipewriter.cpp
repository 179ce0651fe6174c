/*
 * `queue` and `connect` only change state under the mutex and wake the thread, which alone takes
 * packets out and writes them.
 */
#include "workerpipewriter.h"

#include "packet/basepacket.h"

// The thread starts at once, which works because `m_thread` is declared last and the members it
// uses already exist.
WorkerPipeWriter::WorkerPipeWriter()
    : m_thread([this] { run(); })
{}

WorkerPipeWriter::~WorkerPipeWriter()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

bool WorkerPipeWriter::queue(wire::Bytes packet)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // With nothing waiting, a packet of whatever size is taken, so the limit applies only to
        // what piles up.
        if (m_bytes > 0 && m_bytes + packet.size() > quillmere::packet::MaxPacketLength)
            return false;
        m_bytes += packet.size();
        m_packets.push_back(std::move(packet));
    }
    m_changed.notify_all();
    return true;
}

void WorkerPipeWriter::connect(std::shared_ptr<PacketPeer> pipe)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pipe = std::move(pipe);
    }
    m_changed.notify_all();
}

void WorkerPipeWriter::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stopping || (m_pipe && !m_packets.empty()); });
        if (m_stopping)
            return;
        const wire::Bytes packet = std::move(m_packets.front());
        m_packets.pop_front();
        const std::shared_ptr<PacketPeer> pipe = m_pipe;
        // Written without the lock, so a blocked write does not hold up `queue`; the local pointer
        // keeps the pipe alive.
        lock.unlock();
        // A worker that has gone reads nothing more: the rest is dropped with it.
        const bool written = pipe->write(packet);
        lock.lock();
        // Subtracted only now, so the packet being written counts as waiting.
        m_bytes -= packet.size();
        if (!written)
            m_pipe.reset();
    }
}
