#include "support/strangers.h"

#include "support/relayharness.h"

#include <chrono>

namespace {

// Between a hang-up and the next connection: closed TCP connections keep their
// loopback ports for a minute, and the strangers must not use them all up.
constexpr auto Pause = std::chrono::milliseconds(10);

} // namespace

Strangers::Strangers(const QString &workerEndpoint, int count)
    : m_endpoint(workerEndpoint)
{
    for (int i = 0; i < count; ++i)
        m_threads.emplace_back([this] { keepConnected(); });
}

Strangers::~Strangers()
{
    m_going = true;
    for (std::thread &thread : m_threads)
        thread.join();
}

bool Strangers::waitUntilHungUpOn(int times) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (m_hungUpOn < times && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(Pause);
    return m_hungUpOn >= times;
}

void Strangers::keepConnected()
{
    while (!m_going) {
        const auto stranger = connectToWorkerEndpoint(m_endpoint);
        if (stranger && stranger->read().empty())
            ++m_hungUpOn;
        std::this_thread::sleep_for(Pause);
    }
}
