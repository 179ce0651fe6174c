/*
 * Converts between UTF-8 and UTF-16 in both directions, mostly with malformed input, which is not
 * rejected but comes out with U+FFFD in its place.
 */
#include "platform/textcodec.h"

#include <gtest/gtest.h>

namespace {

struct Utf8Case
{
    const char *name;
    std::string utf8;
    std::u16string utf16;
};

TEST(TextCodec, Utf8DecodesToUtf16WithEachBadByteReplaced)
{
    // A broken sequence gives one U+FFFD for each of its bytes, not one for the whole: E2 82 gives
    // two, ED A0 80 three.
    const Utf8Case cases[] = {
        {"ascii", "abc", u"abc"},
        {"two-byte", "\xC3\xA4", u"\u00E4"},
        {"four-byte becomes a pair", "\xF0\x9F\x98\x80", u"\U0001F600"},
        {"cut-short sequence", "a\xE2\x82", u"a\uFFFD\uFFFD"},
        {"overlong", "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"no lead byte", "\x80x", u"\uFFFDx"},
        {"five-byte lead", "\xF8\x88\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(platform::utf16FromUtf8(c.utf8), c.utf16) << c.name;
}

TEST(TextCodec, Utf16EncodesToUtf8WithLoneSurrogatesReplaced)
{
    EXPECT_EQ(platform::utf8FromUtf16(u"\u00E4\U0001F600"), "\xC3\xA4\xF0\x9F\x98\x80");
    // The literal is split since "\xBDb" would be read as one hex escape.
    EXPECT_EQ(platform::utf8FromUtf16(std::u16string{u'a', 0xD800, u'b'}), "a\xEF\xBF\xBD"
                                                                           "b");
    EXPECT_EQ(platform::utf8FromUtf16(std::u16string{0xDC00}), "\xEF\xBF\xBD");
}

} // namespace
