/*
 * Converts text between UTF-8, UTF-16 and wide strings and reports no errors: whatever is no valid
 * character becomes U+FFFD. Both conversions to UTF-8 pass one value at a time to the same
 * encoder, which does the replacing; the conversion from UTF-8 has a decoder that checks each
 * sequence first.
 */
#include "platform/textcodec.h"

#include <utility>

namespace platform {

namespace {

bool isSurrogate(char32_t c)
{
    return c >= 0xD800 && c <= 0xDFFF;
}

void appendUtf8(std::string &out, char32_t c)
{
    if (c > 0x10FFFF || isSurrogate(c))
        c = 0xFFFD;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // The high bits go in the lead byte and six in each byte after it: U+00E9 becomes C3 A9.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The scalar value of the UTF-8 sequence at `text[at]` and its length; U+FFFD and
// one byte when the bytes there start no valid, shortest sequence.
std::pair<char32_t, std::size_t> decodeUtf8(std::string_view text, std::size_t at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80)
        return {lead, 1};
    const std::size_t length = lead >= 0xF8 ? 0 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || at + length > text.size())
        return {0xFFFD, 1};
    char32_t c = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        // Only the lead byte is given up, so the bytes after it are tried again: E2 82 41 gives
        // U+FFFD twice and then "A".
        if ((next & 0xC0) != 0x80)
            return {0xFFFD, 1};
        c = (c << 6) | (next & 0x3F);
    }
    // Indexed by length, the least value that needs so many bytes; C0 80 decodes to 0, below 0x80,
    // and is refused.
    static const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < smallest[length] || c > 0x10FFFF || isSurrogate(c))
        return {0xFFFD, 1};
    return {c, length};
}

} // namespace

std::string utf8FromUtf16(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        const bool pairFollows = i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
        // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600, and ++i skips the second half. A
        // half without its partner reaches appendUtf8 as it is and becomes U+FFFD.
        if (c >= 0xD800 && c <= 0xDBFF && pairFollows)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        appendUtf8(out, c);
    }
    return out;
}

std::u16string utf16FromUtf8(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto [c, length] = decodeUtf8(text, at);
        at += length;
        if (c < 0x10000) {
            out += static_cast<char16_t>(c);
        } else {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    return out;
}

std::string utf8FromWide(const std::wstring &text)
{
    std::string out;
    out.reserve(text.size());
    // A wchar_t is 32 bits on Linux and holds a whole character, so no pairs are joined here.
    for (const wchar_t c : text)
        appendUtf8(out, static_cast<char32_t>(c));
    return out;
}

} // namespace platform
