/*
 * Builds the containers that a capability set hands to a source, and turns containers into one
 * line of text. Both directions share the same item widths and carry values as TW_UINT32:
 * oneValue() and enumeration() fill in a head and let newContainer() append the items, while
 * describe() locks the block and passes its bytes and size down to describeBlock() and
 * describeList(). Nothing is kept between calls. The caller owns a handle made here, and
 * describe() leaves the one it reads allocated.
 */
#include "capabilitycontainers.h"

#include "platform/globalmemory.h"

#include <cstddef>
#include <cstring>
#include <iomanip>
#include <sstream>

namespace capabilitycontainers {

namespace {

// Width of an item in a container's list. Any type not named here counts as four bytes, so a new
// two-byte type must be added or lists of it are laid out and read wrongly.
std::size_t itemSize(TW_UINT16 itemType)
{
    return itemType == TWTY_INT16 || itemType == TWTY_UINT16 || itemType == TWTY_BOOL ? 2 : 4;
}

const char *typeName(TW_UINT16 itemType)
{
    switch (itemType) {
    case TWTY_INT16:
        return "INT16";
    case TWTY_INT32:
        return "INT32";
    case TWTY_UINT16:
        return "UINT16";
    case TWTY_UINT32:
        return "UINT32";
    case TWTY_BOOL:
        return "BOOL";
    case TWTY_FIX32:
        return "FIX32";
    default:
        return "?";
    }
}

// FIX32 as a decimal number with three places, any other type as its integer.
std::string itemText(TW_UINT16 itemType, TW_UINT32 item)
{
    std::ostringstream text;
    if (itemType == TWTY_FIX32) {
        TW_FIX32 value;
        // The four bytes are the structure itself, whole part first: Whole 300 with Frac 32768
        // gives 300 + 0.5 and prints "300.500".
        std::memcpy(&value, &item, sizeof value);
        text << std::fixed << std::setprecision(3) << value.Whole + value.Frac / 65536.0;
    } else if (itemType == TWTY_INT16) {
        // The item arrives zero-extended, so the sign must be taken from its low half: 0xFFFF
        // prints as -1, not 65535.
        text << static_cast<TW_INT16>(item);
    } else if (itemType == TWTY_INT32) {
        text << static_cast<TW_INT32>(item);
    } else {
        text << item;
    }
    return text.str();
}

TW_UINT32 itemAt(const TW_UINT8 *list, TW_UINT16 itemType, std::size_t index)
{
    // Starts at zero because a two-byte item fills just the low half. Copying bytes also avoids
    // any demand on the alignment of the list.
    TW_UINT32 item = 0;
    std::memcpy(&item, list + index * itemSize(itemType), itemSize(itemType));
    return item;
}

// A block of the container's `head` bytes followed by the items.
TW_HANDLE newContainer(const void *head, std::size_t headBytes, TW_UINT16 itemType, const std::vector<TW_UINT32> &items)
{
    const std::size_t width = itemSize(itemType);
    const TW_HANDLE block = GlobalAlloc(GHND, headBytes + items.size() * width);
    auto *bytes = static_cast<TW_UINT8 *>(GlobalLock(block));
    // Also reached when the allocation failed, as locking a null handle gives null.
    if (bytes == nullptr)
        return 0;
    std::memcpy(bytes, head, headBytes);
    for (std::size_t i = 0; i < items.size(); ++i)
        std::memcpy(bytes + headBytes + i * width, &items[i], width);
    GlobalUnlock(block);
    return block;
}

std::string describeList(const TW_UINT8 *list, TW_UINT16 itemType, TW_UINT32 count, std::size_t room)
{
    // The count comes from the block itself, so it is held against the bytes after the head before
    // an item is read: three UINT16 items need 6 bytes of room.
    if (std::size_t{count} * itemSize(itemType) > room)
        return " (the block does not hold its items)";
    std::string text = ":";
    for (TW_UINT32 i = 0; i < count; ++i)
        text += ' ' + itemText(itemType, itemAt(list, itemType, i));
    return text;
}

std::string describeBlock(TW_UINT16 conType, const TW_UINT8 *bytes, std::size_t size)
{
    std::ostringstream text;
    // Each branch checks the size before it looks at the head. For lists the head ends where
    // ItemList starts, so an empty list is still described; a block too short for its kind falls
    // through to the last branch.
    if (conType == TWON_ONEVALUE && size >= sizeof(TW_ONEVALUE)) {
        const auto &value = *reinterpret_cast<const TW_ONEVALUE *>(bytes);
        text << "onevalue " << typeName(value.ItemType) << ' ' << itemText(value.ItemType, value.Item);
    } else if (conType == TWON_RANGE && size >= sizeof(TW_RANGE)) {
        const auto &range = *reinterpret_cast<const TW_RANGE *>(bytes);
        const TW_UINT16 type = range.ItemType;
        text << "range " << typeName(type) << " min " << itemText(type, range.MinValue) << " max "
             << itemText(type, range.MaxValue) << " step " << itemText(type, range.StepSize) << " default "
             << itemText(type, range.DefaultValue) << " current " << itemText(type, range.CurrentValue);
    } else if (conType == TWON_ENUMERATION && size >= offsetof(TW_ENUMERATION, ItemList)) {
        const auto &list = *reinterpret_cast<const TW_ENUMERATION *>(bytes);
        text << "enumeration " << typeName(list.ItemType) << " current " << list.CurrentIndex << " default "
             << list.DefaultIndex
             << describeList(bytes + offsetof(TW_ENUMERATION, ItemList), list.ItemType, list.NumItems,
                             size - offsetof(TW_ENUMERATION, ItemList));
    } else if (conType == TWON_ARRAY && size >= offsetof(TW_ARRAY, ItemList)) {
        const auto &array = *reinterpret_cast<const TW_ARRAY *>(bytes);
        text << "array " << typeName(array.ItemType)
             << describeList(bytes + offsetof(TW_ARRAY, ItemList), array.ItemType, array.NumItems,
                             size - offsetof(TW_ARRAY, ItemList));
    } else {
        text << "container " << conType << " of " << size << " bytes";
    }
    return text.str();
}

} // namespace

TW_HANDLE oneValue(TW_UINT16 itemType, TW_UINT32 item)
{
    const TW_ONEVALUE value{itemType, item};
    // The value lies within the head, so no items follow.
    return newContainer(&value, sizeof value, itemType, {});
}

TW_HANDLE enumeration(TW_UINT16 itemType, const std::vector<TW_UINT32> &items, TW_UINT32 currentIndex)
{
    // The one index serves as both current and default. It is not checked against the items, so it
    // must be below their number.
    const TW_ENUMERATION head{itemType, static_cast<TW_UINT32>(items.size()), currentIndex, currentIndex, {}};
    return newContainer(&head, offsetof(TW_ENUMERATION, ItemList), itemType, items);
}

std::string describe(const TW_CAPABILITY &capability)
{
    const auto *bytes = static_cast<const TW_UINT8 *>(GlobalLock(capability.hContainer));
    if (bytes == nullptr)
        return "no container";
    const std::string text = describeBlock(capability.ConType, bytes, GlobalSize(capability.hContainer));
    GlobalUnlock(capability.hContainer);
    return text;
}

} // namespace capabilitycontainers
