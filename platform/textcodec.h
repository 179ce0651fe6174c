#pragma once

#include <string>

namespace platform {

// UTF-8 of a wide text (UTF-32 on Linux); characters that are no Unicode scalar
// value become U+FFFD.
std::string utf8FromWide(const std::wstring &text);

} // namespace platform
