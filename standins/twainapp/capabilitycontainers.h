#pragma once

#include "twain/twaintypes.h"

#include <string>
#include <vector>

// The capability containers of the console TWAIN application: made for MSG_SET
// in new global blocks (the caller frees them), and described for its output.
namespace capabilitycontainers {

TW_HANDLE oneValue(TW_UINT16 itemType, TW_UINT32 item);
TW_HANDLE enumeration(TW_UINT16 itemType, const std::vector<TW_UINT32> &items, TW_UINT32 currentIndex);
// "enumeration UINT16 current 2 default 2: 0 1 2"; a container that its block
// does not hold is described as such, never read beyond.
std::string describe(const TW_CAPABILITY &capability);

} // namespace capabilitycontainers
