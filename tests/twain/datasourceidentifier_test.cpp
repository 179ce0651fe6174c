// The data-source identifier, checked against digests made by md5sum, and the
// choice of the adapter whose address goes into it.
#include "platform/adaptersinfo.h"
#include "support/sysfsmachine.h"
#include "utilities/datasourceidentifier.h"

#include <QByteArray>
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using platform::AdapterInfo;
using platform::MIB_IF_TYPE_ETHERNET;
using testing_support::SysfsMachine;

// Stands for a type other than Ethernet; the cases that use it expect the adapter to be passed
// over.
constexpr std::uint32_t WirelessType = 71;

// The machine has exactly these adapters while the object lives.
class MachineAdapters
{
public:
    // An empty vector is a machine without adapters, while nothing at all stands for a list that
    // cannot be read.
    explicit MachineAdapters(std::optional<std::vector<AdapterInfo>> adapters)
    {
        // The replacement is shared by the whole process, so two of these objects must not
        // overlap: the first to go would end the replacement for both.
        platform::replaceMachineAdapters(std::move(adapters));
    }
    ~MachineAdapters() { platform::restoreMachineAdapters(); }
};

// Gives an adapter whose address differs from the others in its sixth byte alone. The array holds
// eight bytes and length says how many count, so 0x77 and 0x88 must not show up in the text:
// lastByte 0x03 gives 00:1A:2B:3C:4D:03.
AdapterInfo adapter(std::uint32_t index, std::uint8_t lastByte, const char *description = "eth",
                    std::uint32_t type = MIB_IF_TYPE_ETHERNET, std::uint32_t length = 6)
{
    return AdapterInfo{index, type, length, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, lastByte, 0x77, 0x88}, description};
}

// A field filled with the bytes as they stand; 34 of them leave no room for a NUL.
void fill(TW_STR32 &field, const std::string &bytes)
{
    // Clearing first leaves a NUL after shorter text and no stray bytes behind it.
    std::memset(field, 0, sizeof field);
    // Bytes beyond the field's size are cut off rather than written over the next field.
    std::memcpy(field, bytes.data(), std::min(bytes.size(), sizeof field));
}

// Fills the three text fields the identifier is made from; the other members stay zero.
TW_IDENTITY identity(const std::string &manufacturer, const std::string &family, const std::string &name)
{
    TW_IDENTITY result{};
    fill(result.Manufacturer, manufacturer);
    fill(result.ProductFamily, family);
    fill(result.ProductName, name);
    return result;
}

// Lower-case digits, the way md5sum prints them, so that digests compare as plain strings.
std::string hex(const DataSourceIdentifier &identifier)
{
    return QByteArray(reinterpret_cast<const char *>(identifier.data()), static_cast<int>(identifier.size()))
        .toHex()
        .toStdString();
}

// An adapter list and the address text expected from it.
struct AdapterCase
{
    const char *name;
    std::optional<std::vector<AdapterInfo>> adapters;
    std::optional<std::string> chosen; // nothing: none qualifies
};

// In the exclusion cases the adapter to be passed over has a lower index than the expected one, so
// a filter that let it through would change the result. With "Microsoft" at indexes 0 and 1, for
// example, index 2 has to win.
TEST(MacAddressText, ChoosesTheQualifyingAdapterWithTheLowestIndex)
{
    const AdapterCase cases[] = {
        {"the lowest index wins", std::vector{adapter(5, 0x05), adapter(3, 0x03), adapter(4, 0x04)},
         "00:1A:2B:3C:4D:03"},
        {"the first of equal indexes wins", std::vector{adapter(3, 0x01), adapter(3, 0x02)}, "00:1A:2B:3C:4D:01"},
        {"\"Microsoft\" in the description excludes, \"microsoft\" does not",
         std::vector{adapter(1, 0x01, "Microsoft Hyper-V Adapter"), adapter(2, 0x02, "microsoft loopback"),
                     adapter(0, 0x00, "Virtual Microsoft")},
         "00:1A:2B:3C:4D:02"},
        {"other types never", std::vector{adapter(1, 0x01, "wlan", WirelessType), adapter(9, 0x09)},
         "00:1A:2B:3C:4D:09"},
        {"only 6-byte addresses", std::vector{adapter(1, 0x01, "eth", MIB_IF_TYPE_ETHERNET, 8), adapter(2, 0x02)},
         "00:1A:2B:3C:4D:02"},
        {"digits in upper case", std::vector{adapter(7, 0xAB)}, "00:1A:2B:3C:4D:AB"},
        {"index 0xFFFFFFFF is never taken", std::vector{adapter(0xFFFFFFFF, 0x01)}, std::nullopt},
        {"only wireless", std::vector{adapter(1, 0x01, "wlan", WirelessType)}, std::nullopt},
        {"no adapters", std::vector<AdapterInfo>{}, std::nullopt},
        {"the list cannot be read", std::nullopt, std::nullopt},
    };
    for (const AdapterCase &c : cases) {
        const MachineAdapters machine(c.adapters);
        // A preset text shows that a call which finds no adapter leaves its argument alone, as
        // well as returning false.
        std::string text = "untouched";
        EXPECT_EQ(getMacAddressText(text), c.chosen.has_value()) << c.name;
        EXPECT_EQ(text, c.chosen.value_or("untouched")) << c.name;
    }
}

// Like AdapterCase, but the adapters come from made-up sysfs interfaces instead of a ready list,
// so reading them is tested as well.
struct MachineCase
{
    const char *name;
    std::vector<SysfsMachine::Interface> interfaces;
    std::optional<std::string> chosen;
};

// What this machine's interfaces give: only a card's own address names the
// computer, so that the identifier stays the same from boot to boot.
TEST(MacAddressText, ChoosesANetworkCardOfTheMachineAheadOfWhatSoftwareMade)
{
    // Names for the trailing values of an interface below: whether it has a device, how its
    // address was assigned, and its hardware type. Rows that leave them out describe an ordinary
    // card.
    constexpr bool NoDevice = false;
    constexpr int Random = 1;
    constexpr int SetBySoftware = 3;
    constexpr int Loopback = 772;
    // The index decides among cards first: eth0 at 4 beats the virtual ifb0 at 2. Where no
    // interface is a card, the index decides among them all, and ifb0 at 2 beats eth0 at 5.
    const MachineCase cases[] = {
        {"a down virtual interface ahead of a card",
         {{"ifb0", 2, "d2:4a:c6:31:75:13", NoDevice, Random}, {"eth0", 4, "02:fc:00:00:00:01"}},
         "02:FC:00:00:00:01"},
        {"a random address ahead of a card",
         {{"wlan0", 2, "7a:11:22:33:44:55", true, Random}, {"eth0", 3, "00:1a:2b:3c:4d:5e"}},
         "00:1A:2B:3C:4D:5E"},
        {"an address set by software ahead of a card",
         {{"eth0", 2, "52:54:00:12:34:56", true, SetBySoftware}, {"eth1", 3, "00:1a:2b:3c:4d:5f"}},
         "00:1A:2B:3C:4D:5F"},
        {"a bridge without a device ahead of a card",
         {{"br0", 2, "00:1a:2b:3c:4d:60", NoDevice}, {"eth0", 5, "00:1a:2b:3c:4d:61"}},
         "00:1A:2B:3C:4D:61"},
        {"of the cards the lowest index",
         {{"a", 7, "00:00:00:00:00:07"}, {"b", 3, "00:00:00:00:00:03"}},
         "00:00:00:00:00:03"},
        {"no card: the lowest index of all",
         {{"eth0", 5, "0a:58:0a:f4:00:05", NoDevice, SetBySoftware},
          {"ifb0", 2, "d2:4a:c6:31:75:13", NoDevice, Random}},
         "D2:4A:C6:31:75:13"},
        {"loopback never", {{"lo", 1, "00:00:00:00:00:00", NoDevice, 0, Loopback}}, std::nullopt},
        {"no interfaces to read", {}, std::nullopt},
    };
    for (const MachineCase &c : cases) {
        // Built anew for each case and gone at the end of the pass, so no interfaces carry over to
        // the next.
        const SysfsMachine machine(c.interfaces);
        std::string text = "untouched";
        EXPECT_EQ(getMacAddressText(text), c.chosen.has_value()) << c.name;
        EXPECT_EQ(text, c.chosen.value_or("untouched")) << c.name;
    }
}

// The adapters and identity that go into an identifier, and the digest expected.
struct DigestCase
{
    const char *name;
    std::vector<AdapterInfo> adapters;
    TW_IDENTITY identity;
    const char *md5; // md5sum of the identifier text in UTF-8
};

// Two rows share a digest on purpose: having no adapter and having only excluded ones must both
// add nothing to the text. The other rows pin down how field bytes are decoded before they are
// hashed.
TEST(DataSourceIdentifier, IsTheMd5OfAddressAndIdentityInUtf8)
{
    // As long as the field itself, so reading must stop at the field's size and not run on into
    // the next one in search of a NUL.
    const std::string full(34, 'M');
    const DigestCase cases[] = {
        {"no adapter: the three fields alone", {}, identity("A", "B", "C"), "902fbdd2b1df0c4f70b4a5d23525e932"},
        {"the adapter's address first",
         {adapter(2, 0x5E)},
         identity("A", "B", "C"),
         "85fb3b72769cfa1270ae3b5cbf39d959"},
        {"only Microsoft adapters: no address",
         {adapter(2, 0x5E, "Microsoft Wi-Fi Direct")},
         identity("A", "B", "C"),
         "902fbdd2b1df0c4f70b4a5d23525e932"},
        {"a byte that is not UTF-8 becomes U+FFFD", {}, identity("A", "\xEF", "B"), "80209518083f5ba5840d45dc93fa76af"},
        {"each byte of a cut-short sequence becomes U+FFFD",
         {},
         identity("a\xE2\x82", "b", "c"),
         "a858aa4bf18cf9c4fd07ad26f180b5fc"},
        {"a byte-order mark opening a field is dropped",
         {},
         identity("Acme",
                  "\xEF\xBB\xBF"
                  "F",
                  "N"),
         "38427a335ecca00153608843e87f5dd4"},
        {"a byte-order mark inside a field stays",
         {},
         identity("", "F", "X\xEF\xBB\xBFY"),
         "5a4cf5d23beed03752bb167e2baf8f7c"},
        {"34-byte fields without NUL end at their last byte",
         {},
         identity(full, std::string(34, 'F'), std::string(34, 'N')),
         "f942141b67e760025520ac7dc970c4ed"},
    };
    for (const DigestCase &c : cases) {
        // The plain vector becomes a filled optional, so an empty one here means a readable list
        // with no entries.
        const MachineAdapters machine(c.adapters);
        EXPECT_EQ(hex(dataSourceIdentifier(c.identity)), c.md5) << c.name;
    }
}

// Checks the hash by itself, so that a wrong identifier can be traced either to the digest or to
// the text fed to it. The 80 digits exceed MD5's 64-byte block, so the third vector needs a second
// block; the empty one is padding alone.
TEST(DataSourceIdentifier, Md5GivesTheDigestsOfRfc1321)
{
    const std::pair<std::string, const char *> vectors[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto &[text, md5] : vectors) {
        std::uint8_t digest[16];
        getMd5(digest, reinterpret_cast<const std::uint8_t *>(text.data()), text.size());
        EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(digest), 16).toHex().toStdString(), md5) << text;
    }
}

} // namespace
