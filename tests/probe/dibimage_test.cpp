/*
 * Builds small bitmaps in memory and checks how DibImage::read and toImage take them. A Header
 * says what the bitmap claims, and bitmap() turns it into a block whose size can be made to
 * disagree with those claims. The refusal tests expect read to give no image; the others expect
 * one and check its pixel offset, byte count or pixels. Colour entry i is grey level i and row
 * bytes count up from 0, so an expected pixel follows from its byte's position in the rows.
 */
#include "twain/dibimage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// What a bitmap's header says of itself; the block it lies in may say otherwise.
struct Header
{
    std::int32_t width = 4;
    std::int32_t height = 2;
    std::uint16_t bits = 8;
    std::uint32_t colours = 0;    // biClrUsed
    std::uint32_t imageBytes = 0; // biSizeImage
    std::uint32_t headerBytes = 40;
    std::uint32_t compression = BI_RGB;
};

// Rows are padded to whole 32-bit units: 3 pixels of 8 bits give (24 + 31) / 32 * 4 = 4 bytes, 100
// pixels of 24 bits give 300. A negative width would become huge in the cast, so rowBytes checks
// the width before calling this.
std::size_t stride(const Header &header)
{
    return (std::size_t{header.bits} * static_cast<std::uint32_t>(header.width) + 31) / 32 * 4;
}

// The bytes of the rows, or none for a header whose rows could not be held.
std::size_t rowBytes(const Header &header)
{
    // Negated in 64 bits because the most negative 32-bit height has no positive counterpart in 32
    // bits.
    const std::size_t rows = static_cast<std::size_t>(header.height < 0 ? -std::int64_t{header.height} : header.height);
    // Beyond these limits the block gets no row bytes while its header still claims them, so a
    // picture of 0x7FFFFFFF by 0x7FFFFFFF costs only 40 bytes of memory.
    const bool small = header.width > 0 && header.width < 0x10000 && rows < 0x10000;
    return small ? stride(header) * rows : 0;
}

std::size_t tableEntries(const Header &header)
{
    // A stated count wins even when the depth cannot use it, such as 257 for 8 bits. With a count
    // of 0, 1 bit gives 2 entries, 8 bits give 256 and 24 bits give none.
    return header.colours != 0 ? header.colours : header.bits <= 8 ? std::size_t{1} << header.bits : 0;
}

// A block holding the header, its colour table (grey levels) and rows whose
// bytes count up from 0; `extra` bytes more or (negative) fewer than that.
std::vector<std::uint8_t> bitmap(const Header &header, long extra = 0)
{
    // The offset of the rows, past header and colour table: 40 + 256 * 4 = 1064 for the default
    // header.
    const std::size_t table = header.headerBytes + tableEntries(header) * 4;
    std::vector<std::uint8_t> block(static_cast<std::size_t>(static_cast<long>(table + rowBytes(header)) + extra));
    BITMAPINFOHEADER info{};
    info.biSize = header.headerBytes;
    info.biWidth = header.width;
    info.biHeight = header.height;
    info.biPlanes = 1;
    info.biBitCount = header.bits;
    info.biCompression = header.compression;
    info.biSizeImage = header.imageBytes;
    info.biClrUsed = header.colours;
    // The block may be shorter than the structure, as in BlockShorterThanTheHeader with 1072 -
    // 1042 = 30 bytes, so this copy and the table loop below both stop at its end.
    std::memcpy(block.data(), &info, std::min(sizeof info, block.size()));
    for (std::size_t i = 0; i < tableEntries(header) && header.headerBytes + i * 4 + 4 <= block.size(); ++i) {
        const auto level = static_cast<std::uint8_t>(i);
        const RGBQUAD entry{level, level, level, 0};
        std::memcpy(block.data() + header.headerBytes + i * 4, &entry, 4);
    }
    for (std::size_t i = table; i < block.size(); ++i)
        block[i] = static_cast<std::uint8_t>(i - table);
    return block;
}

struct RefusedCase
{
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores and must be unique in the suite.
    const char *name;
    Header header;
    long extra;
};

// GoogleTest finds this through the argument's namespace and prints the name on failure; without
// it the case would show as raw bytes.
void PrintTo(const RefusedCase &refused, std::ostream *output)
{
    *output << refused.name;
}

class RefusedBitmap : public ::testing::TestWithParam<RefusedCase>
{};

// Every size a source states is checked against the block before anything is read.
TEST_P(RefusedBitmap, IsNotRead)
{
    std::vector<std::uint8_t> block = bitmap(GetParam().header, GetParam().extra);
    EXPECT_FALSE(DibImage::read(block.data(), block.size()));
}

// At 24 bits a 4 x 2 picture has two rows of 12 bytes, so the stated image sizes 25 and 23 lie one
// byte either side of the real 24. The top-down case claims three rows, 36 bytes, and loses 12 of
// them.
INSTANTIATE_TEST_SUITE_P(
    LyingHeaders, RefusedBitmap,
    ::testing::Values(RefusedCase{"BlockShorterThanTheHeader", Header{}, -(256 * 4 + 8 + 10)},
                      RefusedCase{"HeaderSizeBelowTheHeader", Header{4, 2, 8, 0, 0, 12}, 0},
                      RefusedCase{"HeaderSizePastTheBlock", Header{1, 1, 24, 0, 0, 4000}, -3000},
                      RefusedCase{"SixteenBits", Header{4, 2, 16}, 0},
                      RefusedCase{"ThirtyTwoBits", Header{4, 2, 32}, 0},
                      RefusedCase{"FourBits", Header{4, 2, 4}, 0},
                      RefusedCase{"NoWidth", Header{0, 2, 8}, 0},
                      RefusedCase{"NegativeWidth", Header{-4, 2, 8}, 0},
                      RefusedCase{"NoHeight", Header{4, 0, 8}, 0},
                      RefusedCase{"MoreColoursThanEightBitsName", Header{4, 2, 8, 257}, 0},
                      RefusedCase{"ThreeColoursForOneBit", Header{4, 2, 1, 3}, 0},
                      RefusedCase{"ColourTablePastTheBlock", Header{4, 2, 8}, -(8 + 600)},
                      RefusedCase{"LastRowShortByOneByte", Header{4, 2, 8}, -1},
                      RefusedCase{"ImageSizePastTheBlock", Header{4, 2, 24, 0, 25}, 0},
                      RefusedCase{"ImageSizeShortOfTheRows", Header{4, 2, 24, 0, 23}, 0},
                      RefusedCase{"TopDownRowsPastTheBlock", Header{4, -3, 24}, -12},
                      RefusedCase{"CompressedImageSizePastTheBlock", Header{4, 2, 8, 0, 9, 40, 1}, 0},
                      // Rows whose size overflows 32 bits, in a block of a few bytes.
                      RefusedCase{"RowsOverflowingTheirSize", Header{0x7FFFFFFF, 0x7FFFFFFF, 24}, 0}),
    [](const ::testing::TestParamInfo<RefusedCase> &info) { return std::string(info.param.name); });

TEST(DibImage, MostNegativeHeightIsRefused)
{
    // The block is made for one valid row and only its height is patched afterwards, so the
    // header, depth and width give no other reason to refuse it.
    std::vector<std::uint8_t> block = bitmap(Header{4, 1, 24});
    const std::int32_t height = INT32_MIN;
    std::memcpy(block.data() + offsetof(BITMAPINFOHEADER, biHeight), &height, sizeof height);
    EXPECT_FALSE(DibImage::read(block.data(), block.size()));
}

// 100 pixels of 24 bits make rows of 300 bytes, and 50 of them 15000. The size is read back from
// the block itself because read stores it there, which is why read needs a writable block.
TEST(DibImage, MissingImageSizeIsTheRowsAndIsWrittenIntoTheHeader)
{
    std::vector<std::uint8_t> block = bitmap(Header{100, 50, 24});
    const auto image = DibImage::read(block.data(), block.size());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelOffset(), 40u);
    EXPECT_EQ(image->bytes(), 40u + 15000u);
    std::uint32_t stored = 0;
    std::memcpy(&stored, block.data() + offsetof(BITMAPINFOHEADER, biSizeImage), sizeof stored);
    EXPECT_EQ(stored, 15000u);
}

TEST(DibImage, CompressedImageWithoutSizeTakesHalfAgainButNeverPastTheBlock)
{
    // The uncompressed rows would take 8 bytes, so half again is 12; the 108 bytes after the
    // colour table leave room for that.
    std::vector<std::uint8_t> roomy = bitmap(Header{4, 2, 8, 0, 0, 40, 1}, 100);
    const auto guessed = DibImage::read(roomy.data(), roomy.size());
    ASSERT_TRUE(guessed);
    EXPECT_EQ(guessed->bytes(), guessed->pixelOffset() + 12u);
    EXPECT_TRUE(guessed->toImage().isNull()) << "compressed rows are not shown";

    // Only 5 bytes follow the colour table here, so the guess of 12 is cut to the end of the
    // block.
    std::vector<std::uint8_t> tight = bitmap(Header{4, 2, 8, 0, 0, 40, 1}, -3);
    const auto bounded = DibImage::read(tight.data(), tight.size());
    ASSERT_TRUE(bounded);
    EXPECT_EQ(bounded->bytes(), tight.size());
}

TEST(DibImage, LongerHeaderPlacesTheTableAndRowsAfterIt)
{
    std::vector<std::uint8_t> block = bitmap(Header{2, 1, 8, 0, 0, 124});
    const auto image = DibImage::read(block.data(), block.size());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelOffset(), 124u + 1024u);
    const QImage picture = image->toImage();
    EXPECT_EQ(picture.pixel(1, 0), qRgb(1, 1, 1)) << "byte 1 of the row, grey level 1";
}

TEST(DibImage, ShortColourTableLeavesTheUnnamedIndicesBlack)
{
    // Two entries of 4 bytes put the rows at 40 + 8 = 48. The row holds the indices 0 to 3, of
    // which 2 and 3 lie past the table.
    std::vector<std::uint8_t> block = bitmap(Header{4, 1, 8, 2});
    const auto image = DibImage::read(block.data(), block.size());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelOffset(), 48u);
    const QImage picture = image->toImage();
    EXPECT_EQ(picture.pixel(1, 0), qRgb(1, 1, 1));
    EXPECT_EQ(picture.pixel(3, 0), qRgb(0, 0, 0)) << "index 3 has no entry";
}

// Rows count up from 0 byte by byte: the first stored row starts at 0, the
// second at the stride.
TEST(DibImage, BottomUpRowsShowTheFirstStoredRowAtTheBottom)
{
    // Three 8-bit pixels are padded to a stride of 4, so the second stored row starts with byte 4,
    // and byte 3 is padding that must not show.
    std::vector<std::uint8_t> block = bitmap(Header{3, 2, 8});
    const QImage picture = DibImage::read(block.data(), block.size())->toImage();
    ASSERT_EQ(picture.size(), QSize(3, 2));
    EXPECT_EQ(qRed(picture.pixel(0, 1)), 0);
    EXPECT_EQ(qRed(picture.pixel(2, 1)), 2);
    EXPECT_EQ(qRed(picture.pixel(0, 0)), 4);
}

TEST(DibImage, TopDownRowsShowTheFirstStoredRowAtTheTop)
{
    std::vector<std::uint8_t> block = bitmap(Header{3, -2, 8});
    const QImage picture = DibImage::read(block.data(), block.size())->toImage();
    ASSERT_EQ(picture.size(), QSize(3, 2));
    EXPECT_EQ(qRed(picture.pixel(0, 0)), 0);
    EXPECT_EQ(qRed(picture.pixel(0, 1)), 4);
}

TEST(DibImage, OneBitRowsTakeFourBytesAndStartAtTheHighestBit)
{
    // Ten bits fit in one 4-byte row after a table of two entries. The last two bytes keep their
    // counted values, but they belong to columns past the width.
    std::vector<std::uint8_t> block = bitmap(Header{10, 1, 1});
    ASSERT_EQ(block.size(), 40u + 8u + 4u);
    block[48] = 0x80; // column 0 white, 1 to 7 black
    block[49] = 0x40; // column 9 white, 8 black
    const QImage picture = DibImage::read(block.data(), block.size())->toImage();
    ASSERT_EQ(picture.size(), QSize(10, 1));
    EXPECT_EQ(picture.pixel(0, 0), qRgb(1, 1, 1)) << "entry 1 of the table";
    EXPECT_EQ(picture.pixel(1, 0), qRgb(0, 0, 0));
    EXPECT_EQ(picture.pixel(8, 0), qRgb(0, 0, 0));
    EXPECT_EQ(picture.pixel(9, 0), qRgb(1, 1, 1));
}

TEST(DibImage, TwentyFourBitSamplesAreBlueGreenRed)
{
    // The row bytes 0, 1, 2 are the blue, green and red of the first pixel, hence qRgb(2, 1, 0).
    std::vector<std::uint8_t> block = bitmap(Header{2, 1, 24});
    const QImage picture = DibImage::read(block.data(), block.size())->toImage();
    EXPECT_EQ(picture.pixel(0, 0), qRgb(2, 1, 0));
    EXPECT_EQ(picture.pixel(1, 0), qRgb(5, 4, 3));
}

} // namespace
