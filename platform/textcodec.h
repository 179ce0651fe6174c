#pragma once

#include <string>
#include <string_view>

namespace platform {

// UTF-8 of a wide text (UTF-32 on Linux); characters that are no Unicode scalar
// value become U+FFFD.
std::string utf8FromWide(const std::wstring &text);

// UTF-8 of a UTF-16 text, as the Windows calls take it; a lone surrogate becomes U+FFFD.
std::string utf8FromUtf16(std::u16string_view text);

// UTF-16 of a UTF-8 text; each byte that starts no valid sequence becomes U+FFFD.
std::u16string utf16FromUtf8(std::string_view text);

} // namespace platform
