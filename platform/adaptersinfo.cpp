/*
 * Answers with a substitute list while one is set, and otherwise builds the list from sysfs anew
 * at each call, as nothing is cached. machineAdapters walks the folder and has ethernetInterface
 * turn each entry into an adapter or nothing, which in turn reads one small file per property. An
 * entry that fails a check is skipped, while a failing walk makes the whole query fail. The
 * substitute is the only shared state, and its mutex guards every use of it.
 */
#include "platform/adaptersinfo.h"

#include "platform/knownfolders.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace platform {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t EthernetAddressLength = 6;
constexpr int LinkTypeEthernet = 1; // ARPHRD_ETHER
constexpr int AddressOfItsOwn = 0; // NET_ADDR_PERM; random, stolen and set ones follow

struct Replacement
{
    std::mutex mutex;
    // Kept apart from the list, because an empty optional is itself an answer: the query fails.
    bool active = false;
    std::optional<std::vector<AdapterInfo>> adapters;
};

Replacement &replacement()
{
    static Replacement instance;
    return instance;
}

fs::path interfacesFolder()
{
    return fs::path(platform::environmentFolder("ZQN_SYSFS_ROOT").value_or("/sys")) / "class" / "net";
}

std::optional<std::string> attribute(const fs::path &interface, const char *name)
{
    std::ifstream file(interface / name);
    std::string value;
    if (!file || !std::getline(file, value))
        return std::nullopt;
    return value;
}

// The whole line must be a decimal number: "1" gives 1, while "0x1" stops at the x and gives
// nothing.
std::optional<long> number(const fs::path &interface, const char *name)
{
    const std::optional<std::string> text = attribute(interface, name);
    if (!text || text->empty())
        return std::nullopt;
    char *end = nullptr;
    const long value = std::strtol(text->c_str(), &end, 10);
    return *end == '\0' ? std::optional<long>(value) : std::nullopt;
}

// "02:fc:00:00:00:01" into its six bytes.
bool parseAddress(const std::string &text, AdapterInfo &adapter)
{
    unsigned bytes[EthernetAddressLength];
    // Catches anything after the sixth byte: "02:fc:00:00:00:01:09" converts seven items instead
    // of six and is refused, as is an address that is too short.
    char rest = 0;
    if (std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &bytes[0], &bytes[1], &bytes[2], &bytes[3], &bytes[4],
                    &bytes[5], &rest)
        != static_cast<int>(EthernetAddressLength))
        return false;
    std::copy_n(bytes, EthernetAddressLength, adapter.address.begin());
    return true;
}

struct Interface
{
    AdapterInfo adapter;
    bool networkCard = false;
};

std::optional<Interface> ethernetInterface(const fs::path &folder)
{
    const std::optional<long> index = number(folder, "ifindex");
    const std::optional<std::string> address = attribute(folder, "address");
    // A missing or unreadable number compares unequal to any value, so it rules the interface out
    // just as a wrong one does.
    if (number(folder, "type") != LinkTypeEthernet || number(folder, "addr_len") != long(EthernetAddressLength)
        || !index || *index <= 0 || !address)
        return std::nullopt;
    Interface interface;
    interface.adapter.comboIndex = static_cast<std::uint32_t>(*index);
    interface.adapter.type = MIB_IF_TYPE_ETHERNET;
    interface.adapter.addressLength = EthernetAddressLength;
    interface.adapter.description = folder.filename().string();
    if (!parseAddress(*address, interface.adapter))
        return std::nullopt;
    std::error_code error;
    // With an error code, exists answers false instead of throwing, so a device that cannot be
    // examined counts as none.
    interface.networkCard =
        fs::exists(folder / "device", error) && number(folder, "addr_assign_type") == AddressOfItsOwn;
    return interface;
}

std::optional<std::vector<AdapterInfo>> machineAdapters()
{
    std::error_code error;
    std::vector<Interface> interfaces;
    // Only the walk itself sets this error. A failed step also ends the loop, and the part
    // collected so far is then discarded.
    for (auto entry = fs::directory_iterator(interfacesFolder(), error); !error && entry != fs::directory_iterator();
         entry.increment(error)) {
        if (auto interface = ethernetInterface(entry->path()))
            interfaces.push_back(std::move(*interface));
    }
    if (error)
        return std::nullopt;
    // A directory is walked in no particular order.
    std::sort(interfaces.begin(), interfaces.end(),
              [](const Interface &a, const Interface &b) { return a.adapter.comboIndex < b.adapter.comboIndex; });
    // Known only once all entries are read, hence the second pass. With cards at indexes 2 and 5
    // and a virtual interface at 3, the list is 2, 5; without cards, all three stay.
    const bool anyCard =
        std::any_of(interfaces.begin(), interfaces.end(), [](const Interface &i) { return i.networkCard; });
    std::vector<AdapterInfo> adapters;
    for (Interface &interface : interfaces) {
        if (interface.networkCard || !anyCard)
            adapters.push_back(std::move(interface.adapter));
    }
    return adapters;
}

} // namespace

std::optional<std::vector<AdapterInfo>> adaptersInfo()
{
    {
        Replacement &replaced = replacement();
        // Held only while the substitute is copied, not during the reading of sysfs.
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
