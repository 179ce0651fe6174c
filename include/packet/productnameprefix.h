#pragma once

#include "twain/twaintypes.h"

#include <string>

namespace quillmere::packet {

// Marks a client's data source as reached through the tunnel: the prefix, then
// as much of the product name as fits, 33 characters in all (a prefix of 33 or
// more leaves only its own first 33).
void prefixProductName(TW_IDENTITY &identity, const std::string &prefix);

} // namespace quillmere::packet
