#pragma once

#include <QEvent>
#include <cstdint>

// The traffic of both queues since the previous event: bytes and packets bound
// for the tunnel and bound for the data sources.
class GuiEvent : public QEvent
{
public:
    GuiEvent(std::uint64_t tunnelBytes, std::uint64_t dataSourceBytes, std::uint32_t tunnelPackets,
             std::uint32_t dataSourcePackets)
        : QEvent(QEvent::User)
        , m_tunnelBytes(tunnelBytes)
        , m_dataSourceBytes(dataSourceBytes)
        , m_tunnelPackets(tunnelPackets)
        , m_dataSourcePackets(dataSourcePackets)
    {}

    std::uint64_t getTunnelBytes() const { return m_tunnelBytes; }
    std::uint64_t getDataSourceBytes() const { return m_dataSourceBytes; }
    std::uint32_t getTunnelPackets() const { return m_tunnelPackets; }
    std::uint32_t getDataSourcePackets() const { return m_dataSourcePackets; }

private:
    std::uint64_t m_tunnelBytes;
    std::uint64_t m_dataSourceBytes;
    std::uint32_t m_tunnelPackets;
    std::uint32_t m_dataSourcePackets;
};
