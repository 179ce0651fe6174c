/*
 * Checks the relay's in-memory bookkeeping without a client or a pipe: how connections are
 * numbered, registered and listed per tunnel, and how a data source's identifier maps to a lasting
 * local id. Each test builds a fresh registry or manager, so counts and ids start over. Within a
 * test the order of calls matters, since local ids follow first arrival and reading the count of
 * new connections resets it.
 */
#include "datasourcemanager/connectionregistry.h"
#include "datasourcemanager/datasourcemanagerentrypoint.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace {

VirtualDataSource::Identifier identifierOf(std::uint8_t seed)
{
    VirtualDataSource::Identifier identifier{};
    identifier.fill(seed);
    return identifier;
}

TW_IDENTITY identityNamed(const char *productName)
{
    TW_IDENTITY identity{};
    // Copying one byte less than the field holds leaves the last zero of the cleared struct in
    // place, so a name that is too long is cut but still terminated.
    std::strncpy(identity.ProductName, productName, sizeof identity.ProductName - 1);
    return identity;
}

ConnectionRegistry::InfoPtr infoFor(std::uint32_t number, std::uint32_t tunnel)
{
    return std::make_shared<ConnectionInfo>(number, 1, 7, tunnel);
}

} // namespace

TEST(ConnectionRegistry, CountersSkipTheirReservedValuesWhenTheyWrap)
{
    struct Case
    {
        std::uint32_t lastConnection;
        std::uint32_t lastPacket;
        std::uint32_t expectedConnection;
        std::uint32_t expectedPacket;
    };
    // Connection numbers step by one and skip 0: after 0xFFFFFFFF comes 1. Packet numbers step by
    // two and skip 0 and 1: 0xFFFFFFFE and 0xFFFFFFFF would wrap to these, and both give 2.
    const Case cases[] = {
        {0, 0, 1, 2},
        {0xFFFFFFFF, 0xFFFFFFFE, 1, 2},
        {0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFF, 2},
        {41, 40, 42, 42},
    };
    for (const Case &c : cases) {
        ConnectionRegistry registry;
        registry.setCountersForTest(c.lastConnection, c.lastPacket);
        EXPECT_EQ(registry.nextConnectionId(), c.expectedConnection) << c.lastConnection;
        EXPECT_EQ(registry.nextPacketNumber(), c.expectedPacket) << c.lastPacket;
    }
}

TEST(ConnectionRegistry, ConnectionNumbersStayUniqueAcrossThreads)
{
    ConnectionRegistry registry;
    // Sized before the threads start, so the references they hold stay valid; each thread fills
    // its own vector and shares only the registry.
    std::vector<std::vector<std::uint32_t>> drawn(4);
    std::vector<std::thread> threads;
    for (auto &numbers : drawn)
        threads.emplace_back([&registry, &numbers] {
            for (int i = 0; i < 1000; ++i)
                numbers.push_back(registry.nextConnectionId());
        });
    for (auto &thread : threads)
        thread.join();
    std::set<std::uint32_t> all;
    for (const auto &numbers : drawn)
        all.insert(numbers.begin(), numbers.end());
    // The set drops duplicates, so a number drawn twice would leave fewer than 4 * 1000 entries.
    EXPECT_EQ(all.size(), 4000u);
    EXPECT_EQ(*all.begin(), 1u);
}

TEST(ConnectionRegistry, CountsEachNumberOnceAndSnapshotsOneTunnel)
{
    ConnectionRegistry registry;
    registry.addConnection(3, infoFor(3, 1));
    registry.addConnection(3, infoFor(3, 1));
    registry.addConnection(1, infoFor(1, 1));
    registry.addConnection(2, infoFor(2, 9));
    EXPECT_EQ(registry.takeNewConnections(), 3u);
    EXPECT_EQ(registry.takeNewConnections(), 0u);
    EXPECT_EQ(registry.getActiveConnections(), 3u);

    const auto tunnelOne = registry.snapshot(1);
    ASSERT_EQ(tunnelOne.size(), 2u);
    // Connection 3 was added before 1: a snapshot is ordered by number, not by arrival.
    EXPECT_EQ(tunnelOne[0]->getConnectionNumber(), 1u);
    EXPECT_EQ(tunnelOne[1]->getConnectionNumber(), 3u);

    registry.removeConnection(3);
    EXPECT_EQ(tunnelOne.size(), 2u) << "a snapshot is a copy";
    EXPECT_FALSE(registry.findConnection(3));
    EXPECT_TRUE(registry.findConnection(2));
    EXPECT_EQ(registry.getActiveConnections(), 2u);
}

TEST(DataSourceManager, KnownIdentifierKeepsItsLocalIdAcrossATunnelLoss)
{
    DataSourceManagerEntryPoint manager;
    manager.addOrReactivate(1, 10, identifierOf(0xA1), identityNamed("First"));
    manager.addOrReactivate(1, 11, identifierOf(0xB2), identityNamed("Second"));
    manager.deactivate(5); // nobody's owner: nothing changes
    ASSERT_TRUE(manager.findByRequestId(2)->isActive());

    manager.deactivate(1);
    EXPECT_FALSE(manager.findByRequestId(1)->isActive());
    EXPECT_FALSE(manager.findByRequestId(2)->isActive());

    // The client reports the second source first after the reconnect, with new ids.
    manager.addOrReactivate(1, 20, identifierOf(0xB2), identityNamed("Renamed"));
    // The identifier decides, not the order or the remote id: 0xB2 gets local id 2 back.
    const auto second = manager.findByRequestId(2);
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->isActive());
    EXPECT_EQ(second->getRemoteId(), 20u);
    TW_IDENTITY identity{};
    second->copyIdentity(identity);
    EXPECT_STREQ(identity.ProductName, "Second") << "the identity stays as first received";
    EXPECT_FALSE(manager.findByRequestId(1)->isActive());

    // An unknown identifier takes the next id, 3, although id 1 is inactive.
    manager.addOrReactivate(1, 30, identifierOf(0xC3), identityNamed("Third"));
    EXPECT_EQ(manager.findByRequestId(3)->getRemoteId(), 30u);
    EXPECT_FALSE(manager.findByRequestId(0));
    EXPECT_FALSE(manager.findByRequestId(4));
}
