/*
 * Answers an application's TWAIN capability requests from a table of values that the constructor
 * fills from the scanner settings. `handle` looks up the capability, then reads, resets or sets
 * its entry and returns the answer in a newly allocated container. Each value is kept as a 32-bit
 * item whatever its type, and is cut to the type's width when it goes into a list or is compared
 * with the allowed ones. The bit depth depends on the pixel type, so it is worked out again
 * whenever that one is set or reset.
 */
#include "capabilities.h"

#include "pageimage.h"
#include "platform/globalmemory.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>

namespace {

// The fraction is counted in 65536ths: 8 and 500 thousandths give Whole 8 and Frac 32768.
// `thousandths` must stay below 1000, as 1000 would give 65536, which wraps to 0 in 16 bits. The
// bytes are copied as they lie in the structure, so an item can be stored and compared like any
// other 32-bit value.
TW_UINT32 fix32(int whole, int thousandths = 0)
{
    const TW_FIX32 value{static_cast<TW_INT16>(whole), static_cast<TW_UINT16>(thousandths * 65536 / 1000)};
    TW_UINT32 item = 0;
    std::memcpy(&item, &value, sizeof value);
    return item;
}

// A container in a new global block, filled by `fill`; the application frees it.
template <typename Container, typename Fill>
TW_HANDLE container(std::size_t itemBytes, Fill fill)
{
    // GHND zeroes the block, so whatever `fill` leaves out reads as 0. When there is no memory the
    // handle is 0, which `handle` reports as TWCC_LOWMEMORY.
    const TW_HANDLE block = GlobalAlloc(GHND, sizeof(Container) + itemBytes);
    if (auto *memory = static_cast<Container *>(GlobalLock(block))) {
        fill(*memory);
        GlobalUnlock(block);
    }
    return block;
}

// Covers the types that the table uses: two bytes for the 16-bit ones and TW_BOOL, four for the
// rest, such as TW_FIX32.
std::size_t itemSize(TW_UINT16 itemType)
{
    return itemType == TWTY_UINT16 || itemType == TWTY_INT16 || itemType == TWTY_BOOL ? 2 : 4;
}

// Packs the items without gaps. For a two-byte type the first two bytes of each 32-bit item are
// taken, which are its low half on a little-endian machine.
void writeItems(TW_UINT8 *list, TW_UINT16 itemType, const std::vector<TW_UINT32> &items)
{
    for (std::size_t i = 0; i < items.size(); ++i)
        std::memcpy(list + i * itemSize(itemType), &items[i], itemSize(itemType));
}

// The value a MSG_SET asks for: the one value, the current item of an
// enumeration or the current value of a range; nothing for a container that
// its block does not hold.
std::optional<TW_UINT32> requestedItem(const TW_CAPABILITY &capability)
{
    const auto *bytes = static_cast<const TW_UINT8 *>(GlobalLock(capability.hContainer));
    if (bytes == nullptr)
        return std::nullopt;
    // The container comes from the application, so each branch first checks that the block is
    // large enough for the fields it reads.
    const std::size_t size = GlobalSize(capability.hContainer);
    std::optional<TW_UINT32> item;
    if (capability.ConType == TWON_ONEVALUE && size >= sizeof(TW_ONEVALUE)) {
        item = TW_UINT32{reinterpret_cast<const TW_ONEVALUE *>(bytes)->Item};
    } else if (capability.ConType == TWON_RANGE && size >= sizeof(TW_RANGE)) {
        item = TW_UINT32{reinterpret_cast<const TW_RANGE *>(bytes)->CurrentValue};
    } else if (capability.ConType == TWON_ENUMERATION && size >= offsetof(TW_ENUMERATION, ItemList)) {
        const auto *list = reinterpret_cast<const TW_ENUMERATION *>(bytes);
        const std::size_t width = itemSize(list->ItemType);
        // The index is widened before it is multiplied. With two-byte items, index 2 lies 4 bytes
        // into the list, and the block must hold 6 bytes of it.
        const std::size_t offset = offsetof(TW_ENUMERATION, ItemList) + std::size_t{list->CurrentIndex} * width;
        if (list->CurrentIndex < list->NumItems && offset + width <= size) {
            // Zeroed first, as a two-byte item fills only half of it.
            TW_UINT32 value = 0;
            std::memcpy(&value, bytes + offset, width);
            item = value;
        }
    }
    GlobalUnlock(capability.hContainer);
    return item;
}

TW_HANDLE oneValue(TW_UINT16 itemType, TW_UINT32 item)
{
    return container<TW_ONEVALUE>(0, [&](TW_ONEVALUE &value) { value = {itemType, item}; });
}

} // namespace

Capabilities::Capabilities(const ScannerSettings &settings)
    : m_settingsPixelType(settings.pixelType)
    , m_settingsBitDepth(settings.bitDepth)
{
    // 0xFFFF is -1 in 16 bits, all pages. It has no list of allowed values, as `set` checks a
    // count by its range.
    define(CAP_XFERCOUNT, TWTY_INT16, 0xFFFF);
    define(CAP_UICONTROLLABLE, TWTY_BOOL, 1);
    define(CAP_DEVICEONLINE, TWTY_BOOL, 1);
    define(ICAP_COMPRESSION, TWTY_UINT16, TWCP_NONE, {TWCP_NONE});
    define(ICAP_PIXELTYPE, TWTY_UINT16, settings.pixelType, {TWPT_BW, TWPT_GRAY, TWPT_RGB});
    // The 0 only creates the entry; `followPixelType` below fills in the depth and its choices,
    // and needs the entry to exist.
    define(ICAP_BITDEPTH, TWTY_UINT16, 0);
    // The first mechanism of the settings is the default, so their list must not be empty.
    define(ICAP_XFERMECH, TWTY_UINT16, settings.transferMechanisms.front(),
           {settings.transferMechanisms.begin(), settings.transferMechanisms.end()});
    define(ICAP_UNITS, TWTY_UINT16, TWUN_INCHES, {TWUN_INCHES});
    // The settings' resolution is the only one accepted; the last argument makes MSG_GET answer
    // with a range instead of one value.
    define(ICAP_XRESOLUTION, TWTY_FIX32, fix32(settings.resolution), {fix32(settings.resolution)}, true);
    define(ICAP_YRESOLUTION, TWTY_FIX32, fix32(settings.resolution), {fix32(settings.resolution)}, true);
    // Pixels to inches, with the remainder in thousandths, rounded down: 2550 pixels at 300 per
    // inch are 8 whole and 150 * 1000 / 300 = 500 thousandths, 8.5 inches. The resolution must not
    // be 0.
    define(
        ICAP_PHYSICALWIDTH, TWTY_FIX32,
        fix32(settings.width / settings.resolution, settings.width % settings.resolution * 1000 / settings.resolution));
    define(ICAP_PHYSICALHEIGHT, TWTY_FIX32,
           fix32(settings.height / settings.resolution,
                 settings.height % settings.resolution * 1000 / settings.resolution));
    define(ICAP_PLANARCHUNKY, TWTY_UINT16, TWPC_CHUNKY, {TWPC_CHUNKY});
    // MSG_GET does not use this 0: `answerGet` lists the keys of the table, so a capability
    // defined here is listed without further work.
    define(CAP_SUPPORTEDCAPS, TWTY_UINT16, 0);
    followPixelType();
}

void Capabilities::define(TW_UINT16 cap, TW_UINT16 itemType, TW_UINT32 value, std::vector<TW_UINT32> allowed,
                          bool range)
{
    m_values[cap] = Value{itemType, value, value, std::move(allowed), range};
}

// The bit depths are those of the pixel type: 1; 8 or 4; 24 or 32. The
// settings' depth is the default of their pixel type, the usual one of another.
void Capabilities::followPixelType()
{
    Value &depth = m_values.at(ICAP_BITDEPTH);
    const std::vector<int> depths = PageImage::bitDepthsOf(pixelType());
    depth.allowed.assign(depths.begin(), depths.end());
    // With settings of gray at 4 bits, gray starts at 4, a change to RGB takes the first depth of
    // RGB, and a change back to gray gives 4 again. A settings' depth that its pixel type does not
    // have is passed over for the first one.
    const bool settingsDepth = pixelType() == m_settingsPixelType
                               && std::find(depths.begin(), depths.end(), m_settingsBitDepth) != depths.end();
    // Current and default both move, so a depth that the application chose earlier does not
    // outlast a change of pixel type.
    depth.current = depth.defaultValue = static_cast<TW_UINT32>(settingsDepth ? m_settingsBitDepth : depths.front());
}

// `condition` is written only on failure, so the caller has to read it just then. `maySet` holds
// back only MSG_SET and MSG_RESET; the questions are answered in any state.
TW_UINT16 Capabilities::handle(TW_UINT16 MSG, TW_CAPABILITY &capability, bool maySet, TW_UINT16 &condition)
{
    const auto found = m_values.find(capability.Cap);
    if (found == m_values.end()) {
        condition = TWCC_CAPUNSUPPORTED;
        return TWRC_FAILURE;
    }
    Value &value = found->second;
    switch (MSG) {
    case MSG_GET:
        answerGet(capability, value);
        break;
    case MSG_GETCURRENT:
    case MSG_GETDEFAULT:
        capability.ConType = TWON_ONEVALUE;
        capability.hContainer = oneValue(value.itemType, MSG == MSG_GETCURRENT ? value.current : value.defaultValue);
        break;
    case MSG_QUERYSUPPORT: {
        const TW_UINT32 operations =
            TWQC_GET | TWQC_GETCURRENT | TWQC_GETDEFAULT | (value.allowed.empty() ? 0 : TWQC_SET | TWQC_RESET);
        capability.ConType = TWON_ONEVALUE;
        capability.hContainer = oneValue(TWTY_INT32, operations);
        break;
    }
    case MSG_SET:
    case MSG_RESET:
        if (!maySet) {
            condition = TWCC_SEQERROR;
            return TWRC_FAILURE;
        }
        // Returns at once, as `set` leaves the application's container alone and the check for a
        // failed allocation below is only for containers made here.
        if (MSG == MSG_SET)
            return set(capability.Cap, value, capability, condition);
        // Unlike MSG_SET, a reset answers with a new container, which holds the value now in
        // force.
        value.current = value.defaultValue;
        if (capability.Cap == ICAP_PIXELTYPE)
            followPixelType();
        capability.ConType = TWON_ONEVALUE;
        capability.hContainer = oneValue(value.itemType, value.current);
        break;
    default:
        condition = TWCC_CAPBADOPERATION;
        return TWRC_FAILURE;
    }
    if (capability.hContainer == 0) {
        condition = TWCC_LOWMEMORY;
        return TWRC_FAILURE;
    }
    return TWRC_SUCCESS;
}

// The supported capabilities as an array, a value with choices as an
// enumeration, a resolution as a range, any other as one value.
void Capabilities::answerGet(TW_CAPABILITY &capability, const Value &value) const
{
    if (capability.Cap == CAP_SUPPORTEDCAPS) {
        std::vector<TW_UINT32> caps;
        for (const auto &[cap, unused] : m_values)
            caps.push_back(cap);
        capability.ConType = TWON_ARRAY;
        capability.hContainer = container<TW_ARRAY>(caps.size() * 2, [&](TW_ARRAY &array) {
            array.ItemType = TWTY_UINT16;
            array.NumItems = static_cast<TW_UINT32>(caps.size());
            writeItems(array.ItemList, TWTY_UINT16, caps);
        });
    } else if (value.allowed.size() > 1) {
        // The list is written in the order of `allowed`, so a position there is also the index in
        // the container: with BW, GRAY and RGB allowed, a current RGB gives 2.
        const auto index = [&](TW_UINT32 item) {
            return static_cast<TW_UINT32>(std::find(value.allowed.begin(), value.allowed.end(), item)
                                          - value.allowed.begin());
        };
        capability.ConType = TWON_ENUMERATION;
        capability.hContainer =
            container<TW_ENUMERATION>(value.allowed.size() * itemSize(value.itemType), [&](TW_ENUMERATION &list) {
                list.ItemType = value.itemType;
                list.NumItems = static_cast<TW_UINT32>(value.allowed.size());
                list.CurrentIndex = index(value.current);
                list.DefaultIndex = index(value.defaultValue);
                writeItems(list.ItemList, value.itemType, value.allowed);
            });
    } else if (value.range) {
        capability.ConType = TWON_RANGE;
        capability.hContainer = container<TW_RANGE>(0, [&](TW_RANGE &range) {
            // Minimum and maximum are both the current value, so the range holds a single
            // resolution, and the step of 1 leads to no other.
            range = {value.itemType, value.current, value.current, fix32(1), value.defaultValue, value.current};
        });
    } else {
        capability.ConType = TWON_ONEVALUE;
        capability.hContainer = oneValue(value.itemType, value.current);
    }
}

TW_UINT16 Capabilities::set(TW_UINT16 cap, Value &value, const TW_CAPABILITY &capability, TW_UINT16 &condition)
{
    // An empty list marks a value as read-only; the transfer count is the exception, with its own
    // check below.
    if (value.allowed.empty() && cap != CAP_XFERCOUNT) {
        condition = TWCC_CAPBADOPERATION;
        return TWRC_FAILURE;
    }
    const auto requested = requestedItem(capability);
    if (!requested) {
        condition = TWCC_BADVALUE;
        return TWRC_FAILURE;
    }
    // Drops the upper half of a 16-bit item, which may be filled by sign extension: -1 passed as
    // 0xFFFFFFFF becomes 0xFFFF and is recognised as all pages.
    const TW_UINT32 item = *requested & (itemSize(value.itemType) == 2 ? 0xFFFF : 0xFFFFFFFF);
    // A transfer count is -1 (all pages) or a positive number.
    const bool accepted = cap == CAP_XFERCOUNT
                              ? item == 0xFFFF || (item > 0 && item < 0x8000)
                              : std::find(value.allowed.begin(), value.allowed.end(), item) != value.allowed.end();
    // For a transfer count this turns away 0 and 0x8000 to 0xFFFE, the negative numbers other than
    // -1. The old value stays in force.
    if (!accepted) {
        condition = TWCC_BADVALUE;
        return TWRC_FAILURE;
    }
    value.current = item;
    // Done even when the pixel type is set to the one it already has, which puts the bit depth
    // back to its default.
    if (cap == ICAP_PIXELTYPE)
        followPixelType();
    return TWRC_SUCCESS;
}
