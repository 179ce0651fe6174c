/*
 * Checks which network interfaces are listed as adapters, in what order and with which address.
 * Most tests set up a SysfsMachine with made-up interfaces and compare the list as text through
 * listed(). The last one runs without it and compares the list with the real files under /sys.
 */
#include "platform/adaptersinfo.h"
#include "support/sysfsmachine.h"

#include <QFile>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using platform::AdapterInfo;
using testing_support::SysfsMachine;

std::string addressText(const AdapterInfo &adapter)
{
    std::string text;
    for (std::uint32_t i = 0; i < adapter.addressLength; ++i) {
        // Room for a colon, two hex digits and the terminator, the longest text written for one
        // byte.
        char pair[4];
        std::snprintf(pair, sizeof pair, i == 0 ? "%02x" : ":%02x", adapter.address[i]);
        text += pair;
    }
    return text;
}

// "index name address" of each adapter listed, in list order.
std::vector<std::string> listed()
{
    const auto adapters = platform::adaptersInfo();
    std::vector<std::string> lines;
    // A missing list reads as an empty one here, so a test that cares about the difference must
    // ask adaptersInfo() itself.
    for (const AdapterInfo &adapter : adapters.value_or(std::vector<AdapterInfo>{})) {
        EXPECT_EQ(adapter.type, platform::MIB_IF_TYPE_ETHERNET);
        lines.push_back(std::to_string(adapter.comboIndex) + ' ' + adapter.description + ' ' + addressText(adapter));
    }
    return lines;
}

TEST(AdaptersInfo, ListsTheNetworkCardsInTheOrderOfTheirIndex)
{
    // Only eth0 and eth1 remain, sorted 3 before 5 although eth1 is given first. The entry "odd"
    // is described like them but has an address that cannot be parsed, so it is dropped.
    const SysfsMachine machine({
        {"lo", 1, "00:00:00:00:00:00", false, 0, 772},
        {"eth1", 5, "00:1a:2b:3c:4d:05"},
        {"ifb0", 2, "d2:4a:c6:31:75:13", false, 1},
        {"eth0", 3, "00:1a:2b:3c:4d:03"},
        {"usb0", 4, "7a:11:22:33:44:55", true, 1},
        {"odd", 6, "not an address"},
    });
    EXPECT_EQ(listed(), (std::vector<std::string>{"3 eth0 00:1a:2b:3c:4d:03", "5 eth1 00:1a:2b:3c:4d:05"}));
}

TEST(AdaptersInfo, WithoutANetworkCardListsEveryEthernetInterface)
{
    // With no network card present, eth0 and ifb0 are both listed, though ifb0 was left out on the
    // machine above. The loopback interface stays out in either case.
    const SysfsMachine container({
        {"lo", 1, "00:00:00:00:00:00", false, 0, 772},
        {"eth0", 7, "0a:58:0a:f4:00:05", false, 3},
        {"ifb0", 2, "d2:4a:c6:31:75:13", false, 1},
    });
    EXPECT_EQ(listed(), (std::vector<std::string>{"2 ifb0 d2:4a:c6:31:75:13", "7 eth0 0a:58:0a:f4:00:05"}));
}

TEST(AdaptersInfo, AMachineWithoutItsInterfacesFolderHasNoList)
{
    const SysfsMachine nothing({});
    EXPECT_FALSE(platform::adaptersInfo().has_value());
}

// The real machine: what is listed is there as sysfs shows it.
TEST(AdaptersInfo, ReadsThisMachinesInterfacesFromSys)
{
    const auto adapters = platform::adaptersInfo();
    ASSERT_TRUE(adapters.has_value());
    for (const AdapterInfo &adapter : *adapters) {
        QFile index(QStringLiteral("/sys/class/net/%1/ifindex").arg(QString::fromStdString(adapter.description)));
        QFile address(QStringLiteral("/sys/class/net/%1/address").arg(QString::fromStdString(adapter.description)));
        ASSERT_TRUE(index.open(QIODevice::ReadOnly) && address.open(QIODevice::ReadOnly)) << adapter.description;
        // The sysfs files end in a newline, which has to be trimmed before comparing.
        EXPECT_EQ(index.readAll().trimmed().toStdString(), std::to_string(adapter.comboIndex));
        EXPECT_EQ(address.readAll().trimmed().toStdString(), addressText(adapter));
    }
}

} // namespace
