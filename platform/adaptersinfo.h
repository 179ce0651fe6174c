#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The network adapters of the machine, as GetAdaptersInfo reports them: here
// the Ethernet interfaces of sysfs (<root>/class/net, the root "/sys" or
// ZQN_SYSFS_ROOT), in the order of their index, with the interface index as
// ComboIndex and the interface name as Description.
//
// Windows lists the network cards, not what software made, so neither does
// this list: an interface counts only with a device behind it ("device") and
// an address of its own ("addr_assign_type" 0), so that a virtual interface or
// an address picked at random at boot never names the machine. A machine with
// no such card (a container) lists all its Ethernet interfaces.
namespace platform {

constexpr std::uint32_t MIB_IF_TYPE_ETHERNET = 6;
constexpr std::size_t MAX_ADAPTER_ADDRESS_LENGTH = 8;

struct AdapterInfo
{
    std::uint32_t comboIndex = 0;
    std::uint32_t type = 0;
    std::uint32_t addressLength = 0;
    std::array<std::uint8_t, MAX_ADAPTER_ADDRESS_LENGTH> address{};
    std::string description;
};

// The adapters in list order; nothing when the list cannot be read.
std::optional<std::vector<AdapterInfo>> adaptersInfo();

// Tests make the machine any they need: from now on adaptersInfo() answers
// `adapters` (nothing: the query fails), until restoreMachineAdapters().
void replaceMachineAdapters(std::optional<std::vector<AdapterInfo>> adapters);
void restoreMachineAdapters();

} // namespace platform
