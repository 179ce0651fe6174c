#pragma once

#include "twain/twaintypes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// The data-source identifier: 16 bytes that name one data source of one client
// computer across sessions and reconnects. It is the MD5 digest of the address of
// the computer's first Ethernet adapter (empty when there is none) followed by the
// source's manufacturer, product family and product name, in UTF-8. Peers compare
// it as 16 opaque bytes, so its computation must never change.
using DataSourceIdentifier = std::array<std::uint8_t, 16>;

// The address of the Ethernet adapter with the lowest ComboIndex (the first of
// equals), among those with a 6-byte address and no "Microsoft" in their
// description, as "00:1A:2B:3C:4D:5E": true and written to `text`; false and
// `text` unchanged when no adapter qualifies or the list cannot be read.
bool getMacAddressText(std::string &text);

// The MD5 digest (RFC 1321) of `count` bytes.
void getMd5(std::uint8_t (&digest)[16], const std::uint8_t *bytes, std::size_t count);

// The identifier of the source with this identity on this computer; the adapter
// list is read anew at every call.
DataSourceIdentifier dataSourceIdentifier(const TW_IDENTITY &identity);
