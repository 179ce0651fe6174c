#include "platform/adaptersinfo.h"

#include <ifaddrs.h>
#include <linux/if_arp.h>
#include <linux/if_packet.h>
#include <sys/socket.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace platform {

namespace {

constexpr std::size_t EthernetAddressLength = 6;

struct Replacement
{
    std::mutex mutex;
    bool active = false;
    std::optional<std::vector<AdapterInfo>> adapters;
};

Replacement &replacement()
{
    static Replacement instance;
    return instance;
}

std::optional<AdapterInfo> ethernetAdapter(const ifaddrs &entry)
{
    if (entry.ifa_addr == nullptr || entry.ifa_addr->sa_family != AF_PACKET)
        return std::nullopt;
    const auto *link = reinterpret_cast<const sockaddr_ll *>(entry.ifa_addr);
    if (link->sll_hatype != ARPHRD_ETHER || link->sll_halen != EthernetAddressLength)
        return std::nullopt;
    AdapterInfo adapter;
    adapter.comboIndex = static_cast<std::uint32_t>(link->sll_ifindex);
    adapter.type = MIB_IF_TYPE_ETHERNET;
    adapter.addressLength = EthernetAddressLength;
    std::copy_n(link->sll_addr, EthernetAddressLength, adapter.address.begin());
    adapter.description = entry.ifa_name ? entry.ifa_name : "";
    return adapter;
}

std::optional<std::vector<AdapterInfo>> machineAdapters()
{
    ifaddrs *first = nullptr;
    if (getifaddrs(&first) != 0)
        return std::nullopt;
    const std::unique_ptr<ifaddrs, void (*)(ifaddrs *)> owner(first, freeifaddrs);
    std::vector<AdapterInfo> adapters;
    for (const ifaddrs *entry = first; entry != nullptr; entry = entry->ifa_next) {
        if (auto adapter = ethernetAdapter(*entry))
            adapters.push_back(std::move(*adapter));
    }
    return adapters;
}

} // namespace

std::optional<std::vector<AdapterInfo>> adaptersInfo()
{
    {
        Replacement &replaced = replacement();
        const std::lock_guard<std::mutex> lock(replaced.mutex);
        if (replaced.active)
            return replaced.adapters;
    }
    return machineAdapters();
}

void replaceMachineAdapters(std::optional<std::vector<AdapterInfo>> adapters)
{
    Replacement &replaced = replacement();
    const std::lock_guard<std::mutex> lock(replaced.mutex);
    replaced.active = true;
    replaced.adapters = std::move(adapters);
}

void restoreMachineAdapters()
{
    Replacement &replaced = replacement();
    const std::lock_guard<std::mutex> lock(replaced.mutex);
    replaced.active = false;
    replaced.adapters.reset();
}

} // namespace platform
