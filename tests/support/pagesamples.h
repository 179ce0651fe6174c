#pragma once

#include "pageimage.h"

#include <QImage>

#include <cstdint>
#include <vector>

// Pages compared by their pixels, whatever form they took on the way: the test
// scanner's known page, what libtiff itself reads of a TIFF file.
namespace pagesamples {

using Samples = std::vector<std::uint8_t>;

// The page's samples, top row first: R G B for colour (R G B A at 32 bits),
// one grey value for grey (a 4-bit level n as 17n) and for black and white (0
// or 255), one byte each.
Samples samplesOf(const PageImage &page);

// An image's samples as Qt reads them, laid out as the page's of this depth
// (24 or less: Qt keeps no alpha of a bitmap).
Samples samplesOf(const QImage &image, int bitsPerPixel);

// A packed bitmap's samples (as a native transfer hands it over, or a BMP file
// behind its 14-byte header), laid out as the page's: colours of the colour
// table by their red; none when the bytes are no bitmap.
Samples samplesOfBitmap(const std::vector<std::uint8_t> &bitmap);

// The peak signal-to-noise ratio in dB: 0 when the sizes differ, 99 when the
// samples are equal.
double psnr(const Samples &expected, const Samples &actual);

// libtiff's reading of a TIFF file: its compression and its samples, as
// samplesOf lays them out (four samples read as they are stored); compression
// 0 and no samples when libtiff cannot read it.
struct LibtiffPage
{
    std::uint16_t compression = 0;
    Samples samples;
};

LibtiffPage readWithLibtiff(const std::vector<std::uint8_t> &tiff, int samplesPerPixel);

} // namespace pagesamples
