#pragma once

#include <QEvent>
#include <cstdint>

// Tells the window how many data-source connections run and how many came since
// the last event; also makes it refresh its connection label.
class ConnectionEvent : public QEvent
{
public:
    ConnectionEvent(std::uint32_t activeConnections, std::uint32_t newConnections)
        : QEvent(QEvent::User)
        , m_activeConnections(activeConnections)
        , m_newConnections(newConnections)
    {}

    std::uint32_t getActiveConnections() const { return m_activeConnections; }
    std::uint32_t getNewConnections() const { return m_newConnections; }

private:
    std::uint32_t m_activeConnections;
    std::uint32_t m_newConnections;
};
