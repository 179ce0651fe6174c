// Bitmaps through their TIFF form and back: lossless depths come back byte for
// byte with their colour tables, what libtiff writes carries the codec of the
// depth, no bitmap or TIFF file is read or decoded beyond its bytes, and no
// damaged strip is decoded into a page.
#include "imaging/packeddib.h"
#include "imaging/tiffcodec.h"
#include "imaging/tiffmemoryfile.h"
#include "support/damagedstrips.h"
#include "support/pagesamples.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using pagesamples::psnr;
using quillmere::imaging::PackedDib;
using quillmere::imaging::TiffCodec;
using Bytes = std::vector<std::uint8_t>;

namespace {

// A bottom-up bitmap with `colours` table entries from `colour(i)` and pixels from `pixel(index)`.
template <class Colour, class Pixel>
Bytes bitmap(std::int32_t width, std::int32_t height, std::uint16_t bitCount, std::uint32_t colours, Colour colour,
             Pixel pixel)
{
    const std::size_t stride = PackedDib::strideOf(static_cast<std::uint32_t>(width), bitCount);
    BITMAPINFOHEADER header{40,   width, height,  1, bitCount, BI_RGB, static_cast<std::uint32_t>(stride * height),
                            3937, 3937,  colours, 0};
    Bytes bytes(sizeof header);
    std::memcpy(bytes.data(), &header, sizeof header);
    for (std::uint32_t i = 0; i < colours; ++i) {
        const RGBQUAD entry = colour(i);
        bytes.insert(bytes.end(), {entry.rgbBlue, entry.rgbGreen, entry.rgbRed, 0});
    }
    const std::size_t rowBytes = (std::size_t(width) * bitCount + 7) / 8;
    for (std::size_t y = 0; y < std::size_t(height); ++y)
        for (std::size_t x = 0; x < stride; ++x)
            bytes.push_back(x < rowBytes ? pixel(y * rowBytes + x) : 0);
    return bytes;
}

Bytes roundTrip(const Bytes &original, std::uint16_t expectedCompression)
{
    const auto dib = PackedDib::read(original.data(), original.size());
    EXPECT_TRUE(dib);
    if (!dib)
        return {};
    const Bytes tiff = TiffCodec::encode(*dib, 85);
    {
        const auto file = quillmere::imaging::TiffMemoryFile::reading(tiff.data(), tiff.size());
        std::uint16_t compression = 0;
        EXPECT_NE(file.tiff(), nullptr);
        if (file.tiff() != nullptr)
            TIFFGetField(file.tiff(), TIFFTAG_COMPRESSION, &compression);
        EXPECT_EQ(compression, expectedCompression);
    }
    // The target holds what was there before, as a new block does: the
    // padding of every row must come back zero all the same.
    Bytes decoded(original.size(), 0xCD);
    EXPECT_EQ(TiffCodec::decode(tiff.data(), tiff.size(), decoded.data(), decoded.size()), original.size());
    return decoded;
}

TEST(TiffCodec, IndexedBitmapsComeBackWithTheirColourTables)
{
    const auto warm = [](std::uint32_t i) {
        return RGBQUAD{std::uint8_t(255 - i), std::uint8_t(i), std::uint8_t(i * 3), 0};
    };
    const Bytes fourBit = bitmap(37, 19, 4, 16, warm, [](std::size_t i) { return std::uint8_t(i * 13); });
    EXPECT_EQ(roundTrip(fourBit, COMPRESSION_LZW), fourBit);
    const Bytes palette8 = bitmap(53, 21, 8, 256, warm, [](std::size_t i) { return std::uint8_t(i * 7); });
    EXPECT_EQ(roundTrip(palette8, COMPRESSION_LZW), palette8);
    // White first: stored as min-is-white, and back in the same order.
    const auto whiteFirst = [](std::uint32_t i) { return i == 0 ? RGBQUAD{255, 255, 255, 0} : RGBQUAD{0, 0, 0, 0}; };
    const Bytes inverted = bitmap(45, 17, 1, 2, whiteFirst, [](std::size_t i) { return std::uint8_t(i * 29); });
    Bytes expected = inverted;
    // The bits past the width of each row are padding that Group 4 does not
    // keep: they come back zero, whatever the target held.
    const std::size_t pixels = 40 + 8;
    for (std::size_t y = 0; y < 17; ++y)
        expected[pixels + y * 8 + 5] &= 0xF8;
    EXPECT_EQ(roundTrip(inverted, COMPRESSION_CCITTFAX4), expected);
}

// A 1-bit page keeps its look: black and white (either way round) goes as
// Group 4, any other table, a blank page of one colour twice included, as LZW
// with the table, so that every pixel comes back as it left.
TEST(TiffCodec, OneBitPagesComeBackInTheirOwnColours)
{
    const RGBQUAD black{0, 0, 0, 0}, white{255, 255, 255, 0}, navy{128, 0, 0, 0}, yellow{0, 255, 255, 0};
    const struct
    {
        const char *table;
        RGBQUAD first, second;
        std::uint16_t compression;
    } cases[] = {
        {"black, white", black, white, COMPRESSION_CCITTFAX4},
        {"white, black", white, black, COMPRESSION_CCITTFAX4},
        {"navy, yellow", navy, yellow, COMPRESSION_LZW},
        {"white, white", white, white, COMPRESSION_LZW},
        {"black, black", black, black, COMPRESSION_LZW},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.table);
        // 40 pixels fill whole bytes: nothing of a row is padding that Group 4 drops.
        const Bytes page = bitmap(
            40, 23, 1, 2, [&](std::uint32_t i) { return i == 0 ? c.first : c.second; },
            [](std::size_t i) { return std::uint8_t(i * 37); });
        EXPECT_EQ(roundTrip(page, c.compression), page);
    }
}

// Colour pages go as JPEG: 24 bits as three samples, 32 bits as four, the
// fourth (alpha) kept apart from the colour. They come back at their depth and
// size, with the original header, and close to the original pixels.
TEST(TiffCodec, ColourBitmapsOfBothDepthsGoAsJpegAndComeBackAtTheirDepth)
{
    const auto none = [](std::uint32_t) { return RGBQUAD{}; };
    for (const std::uint16_t bitCount : {std::uint16_t{24}, std::uint16_t{32}}) {
        SCOPED_TRACE(bitCount);
        const std::size_t samples = bitCount / 8;
        const std::int32_t width = 67;
        const Bytes original = bitmap(width, 45, bitCount, 0, none, [&](std::size_t i) {
            const std::size_t x = i % (width * samples) / samples;
            const std::size_t y = i / (width * samples);
            const std::size_t sample = i % samples;
            return std::uint8_t(sample == 0 ? x * 3 : sample == 1 ? y * 5 : sample == 2 ? 90 : 255 - x - y);
        });
        const auto dib = PackedDib::read(original.data(), original.size());
        ASSERT_TRUE(dib);
        EXPECT_EQ(TiffCodec::decodedSize(*dib), original.size());
        const Bytes decoded = roundTrip(original, COMPRESSION_JPEG);
        ASSERT_EQ(decoded.size(), original.size());
        EXPECT_EQ(Bytes(decoded.begin(), decoded.begin() + 40), Bytes(original.begin(), original.begin() + 40));
        EXPECT_GT(psnr(Bytes(original.begin() + 40, original.end()), Bytes(decoded.begin() + 40, decoded.end())),
                  30.0);
    }
}

// What a TIFF file decodes to is known from its tags before any pixel, and is
// what the bitmap's own form says it will be: the full colour table of its
// depth, whatever part of it the original named.
TEST(TiffCodec, TheDecodedSizeIsKnownBeforeDecoding)
{
    const auto grey = [](std::uint32_t i) { return RGBQUAD{std::uint8_t(i), std::uint8_t(i), std::uint8_t(i), 0}; };
    const Bytes full = bitmap(31, 7, 8, 256, grey, [](std::size_t i) { return std::uint8_t(i); });
    const Bytes partial = bitmap(31, 7, 8, 16, grey, [](std::size_t i) { return std::uint8_t(i % 16); });
    for (const Bytes *original : {&full, &partial}) {
        const auto dib = PackedDib::read(original->data(), original->size());
        ASSERT_TRUE(dib);
        const Bytes tiff = TiffCodec::encode(*dib, 85);
        EXPECT_EQ(TiffCodec::decodedSize(tiff.data(), tiff.size()), full.size());
        EXPECT_EQ(TiffCodec::decodedSize(*dib), full.size());
    }
    EXPECT_FALSE(TiffCodec::decodedSize(full.data(), full.size())) << "no TIFF file";
}

TEST(TiffCodec, ColourRowsComeBackPaddedWithZeros)
{
    // 5 pixels take 15 bytes of a row of 16; JPEG alters the pixels, never the padding.
    const auto none = [](std::uint32_t) { return RGBQUAD{}; };
    const Bytes colour = bitmap(5, 32, 24, 0, none, [](std::size_t i) { return std::uint8_t(i * 11); });
    const Bytes decoded = roundTrip(colour, COMPRESSION_JPEG);
    ASSERT_EQ(decoded.size(), colour.size());
    for (std::size_t y = 0; y < 32; ++y)
        EXPECT_EQ(decoded[40 + y * 16 + 15], 0) << "row " << y;
}

TEST(TiffCodec, RefusesBitmapsWhoseHeaderClaimsMoreThanTheirBytes)
{
    const auto grey = [](std::uint32_t i) { return RGBQUAD{std::uint8_t(i), std::uint8_t(i), std::uint8_t(i), 0}; };
    const Bytes whole = bitmap(20, 10, 8, 256, grey, [](std::size_t i) { return std::uint8_t(i); });
    EXPECT_FALSE(PackedDib::read(whole.data(), whole.size() - 1));
    Bytes tooManyColours = whole;
    tooManyColours[32] = 0x01; // biClrUsed 257
    tooManyColours[33] = 0x01;
    EXPECT_FALSE(PackedDib::read(tooManyColours.data(), tooManyColours.size()));
    Bytes huge = whole;
    huge[4] = huge[5] = huge[6] = 0xFF; // biWidth 16 Mi pixels
    EXPECT_FALSE(PackedDib::read(huge.data(), huge.size()));
}

TEST(TiffCodec, RefusesToDecodeBeyondItsRoomOrFromBrokenFiles)
{
    const auto grey = [](std::uint32_t i) { return RGBQUAD{std::uint8_t(i), std::uint8_t(i), std::uint8_t(i), 0}; };
    const Bytes original = bitmap(64, 64, 8, 256, grey, [](std::size_t i) { return std::uint8_t(i / 5); });
    const auto dib = PackedDib::read(original.data(), original.size());
    ASSERT_TRUE(dib);
    const Bytes tiff = TiffCodec::encode(*dib, 85);
    Bytes room(original.size() - 1, 0xAB);
    EXPECT_FALSE(TiffCodec::decode(tiff.data(), tiff.size(), room.data(), room.size()));
    EXPECT_EQ(room, Bytes(original.size() - 1, 0xAB)) << "nothing written when the room is too small";
    EXPECT_FALSE(TiffCodec::decode(tiff.data(), tiff.size(), original.size() - 1));
    for (std::size_t length : {std::size_t{0}, std::size_t{8}, tiff.size() / 2}) {
        Bytes target(original.size());
        EXPECT_FALSE(TiffCodec::decode(tiff.data(), length, target.data(), target.size())) << length;
    }
}

// A strip that is damaged or cut short is no page, whatever its tags say: the
// Group 4 and JPEG decoders would fill in what they cannot read and tell only
// the log. Each codec is refused alike; the whole file still decodes.
TEST(TiffCodec, RefusesPagesWhoseStripsAreDamagedOrCutShort)
{
    const auto blackAndWhite = [](std::uint32_t i) { return i == 0 ? RGBQUAD{} : RGBQUAD{255, 255, 255, 0}; };
    const auto grey = [](std::uint32_t i) { return RGBQUAD{std::uint8_t(i), std::uint8_t(i), std::uint8_t(i), 0}; };
    const auto none = [](std::uint32_t) { return RGBQUAD{}; };
    const auto pattern = [](std::size_t i) { return std::uint8_t(i * 29 + i / 7); };
    const struct
    {
        const char *name;
        Bytes bitmap;
    } pages[] = {
        {"Group 4", bitmap(203, 97, 1, 2, blackAndWhite, pattern)},
        {"LZW", bitmap(150, 90, 8, 256, grey, pattern)},
        {"JPEG of 24 bits", bitmap(150, 90, 24, 0, none, pattern)},
        {"JPEG of 32 bits", bitmap(150, 90, 32, 0, none, pattern)},
    };
    for (const auto &page : pages) {
        const auto dib = PackedDib::read(page.bitmap.data(), page.bitmap.size());
        ASSERT_TRUE(dib) << page.name;
        const Bytes tiff = TiffCodec::encode(*dib, 85);
        ASSERT_TRUE(TiffCodec::decode(tiff.data(), tiff.size(), page.bitmap.size())) << page.name;
        for (const damagedstrips::Damage &damage : damagedstrips::Damages) {
            SCOPED_TRACE(std::string(page.name) + ", " + damage.name);
            const Bytes damaged = damage.spoil(tiff);
            EXPECT_EQ(TiffCodec::decodedSize(damaged.data(), damaged.size()), page.bitmap.size()) << "tags intact";
            Bytes target(page.bitmap.size());
            EXPECT_FALSE(TiffCodec::decode(damaged.data(), damaged.size(), target.data(), target.size()));
            EXPECT_FALSE(TiffCodec::decode(damaged.data(), damaged.size(), page.bitmap.size()));
        }
    }
}

} // namespace
