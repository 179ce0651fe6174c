#pragma once

#include <QString>

#include <atomic>
#include <thread>
#include <vector>

// Local processes that are no worker of the add-in stand-in, on its workers'
// endpoint: each keeps a connection open there and makes it again as soon as
// it is hung up on, until they go.
class Strangers
{
public:
    // At the endpoint as workerEndpoint reports it.
    Strangers(const QString &workerEndpoint, int count);
    ~Strangers();
    Strangers(const Strangers &) = delete;
    Strangers &operator=(const Strangers &) = delete;

    // Waits until they have been hung up on `times` times in all; false when
    // they have not been after 20 s.
    bool waitUntilHungUpOn(int times) const;

private:
    void keepConnected();

    const QString m_endpoint;
    std::atomic<bool> m_going{false};
    std::atomic<int> m_hungUpOn{0};
    std::vector<std::thread> m_threads;
};
