#include "platform/adaptersinfo.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using platform::AdapterInfo;

constexpr int LinkTypeEthernet = 1; // ARPHRD_ETHER, as sysfs shows it

QString sysfsValue(const QString &interface, const char *name)
{
    QFile file(QStringLiteral("/sys/class/net/%1/%2").arg(interface, QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).trimmed() : QString();
}

std::string addressText(const AdapterInfo &adapter)
{
    std::string text;
    for (std::uint32_t i = 0; i < adapter.addressLength; ++i) {
        char pair[4];
        std::snprintf(pair, sizeof pair, i == 0 ? "%02x" : ":%02x", adapter.address[i]);
        text += pair;
    }
    return text;
}

// "index name address" of each Ethernet interface, as sysfs tells them apart
// from what getifaddrs says.
std::vector<std::string> ethernetInterfacesInSysfs()
{
    std::vector<std::string> found;
    for (const QString &interface : QDir(QStringLiteral("/sys/class/net")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (sysfsValue(interface, "type").toInt() == LinkTypeEthernet && sysfsValue(interface, "addr_len") == "6")
            found.push_back((sysfsValue(interface, "ifindex") + ' ' + interface + ' ' + sysfsValue(interface, "address"))
                                .toStdString());
    }
    return found;
}

TEST(AdaptersInfo, ListsTheMachinesEthernetInterfacesByIndexAndName)
{
    const auto adapters = platform::adaptersInfo();
    ASSERT_TRUE(adapters.has_value());
    std::vector<std::string> listed;
    for (const AdapterInfo &adapter : *adapters) {
        EXPECT_EQ(adapter.type, platform::MIB_IF_TYPE_ETHERNET);
        listed.push_back(std::to_string(adapter.comboIndex) + ' ' + adapter.description + ' ' + addressText(adapter));
    }
    std::vector<std::string> expected = ethernetInterfacesInSysfs();
    std::sort(listed.begin(), listed.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
}

} // namespace
