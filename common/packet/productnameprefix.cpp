/*
 * Puts a prefix before an identity's product name within the fixed field, cutting the end of the
 * name when both do not fit.
 */
#include "packet/productnameprefix.h"

#include <cstring>

namespace quillmere::packet {

void prefixProductName(TW_IDENTITY &identity, const std::string &prefix)
{
    constexpr std::size_t ProductNameLength = sizeof(TW_STR32) - 1;
    // Copied out before the field is cleared; strnlen also copes with a name that fills the field
    // without a terminator.
    const std::string name(identity.ProductName, strnlen(identity.ProductName, sizeof identity.ProductName));
    const std::string prefixed = (prefix + name).substr(0, ProductNameLength);
    std::memset(identity.ProductName, 0, sizeof identity.ProductName);
    std::memcpy(identity.ProductName, prefixed.data(), prefixed.size());
}

} // namespace quillmere::packet
