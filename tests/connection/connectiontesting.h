#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Helpers of the connection tests: packet bytes as a peer sends them, a watchdog
// that ends a hung test with a message instead of waiting for CTest's time-out,
// and the process's descriptor and thread counts.
namespace connectiontesting {

inline void putU32(std::vector<char> &bytes, std::size_t offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<char>(value >> (8 * i));
}

// A tunnel packet: version 2, the given type and tunnel connection id, and a
// payload of `payloadLength` bytes counting up from `seed`.
inline std::vector<char> packetBytes(std::uint32_t type, std::uint32_t payloadLength, std::uint32_t connectionId = 0,
                                     std::uint32_t number = 0, char seed = 0)
{
    std::vector<char> bytes(32 + payloadLength);
    putU32(bytes, 0, 2);
    putU32(bytes, 4, static_cast<std::uint32_t>(bytes.size()));
    putU32(bytes, 8, type);
    putU32(bytes, 12, number);
    putU32(bytes, 20, connectionId);
    for (std::uint32_t i = 0; i < payloadLength; ++i)
        bytes[32 + i] = static_cast<char>(seed + i);
    return bytes;
}

// A version-1 packet: 40-byte header and payload.
inline std::vector<char> packetV1Bytes(std::uint32_t payloadLength)
{
    std::vector<char> bytes(40 + payloadLength, 'v');
    putU32(bytes, 0, 1);
    putU32(bytes, 4, static_cast<std::uint32_t>(bytes.size()));
    putU32(bytes, 8, 10003);
    for (std::uint32_t i = 16; i < 40; ++i)
        bytes[i] = 0;
    return bytes;
}

// Aborts the process when a test outlives its time: a hang then names itself.
class Watchdog
{
public:
    explicit Watchdog(int seconds = 30)
        : m_thread([this, seconds] {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (!m_done.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_finished; })) {
                std::fprintf(stderr, "watchdog: test hung\n");
                std::abort();
            }
        })
    {}
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_thread;
};

// Entries of /proc/self/fd and /proc/self/task.
int openDescriptorCount();
int threadCount();

} // namespace connectiontesting
