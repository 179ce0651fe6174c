#include "imaging/tiffcodec.h"

#include "imaging/packeddib.h"
#include "imaging/tiffmemoryfile.h"
#include "utilities/componentlogger.h"

#include <log4cplus/loggingmacros.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

ZQN_COMPONENT_LOGGER("TiffCodec")

namespace quillmere::imaging {

namespace {

constexpr double CentimetresPerMetre = 100.0;
constexpr double CentimetresPerInch = 2.54;

std::string messageOf(const char *module, const char *format, va_list arguments)
{
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    return std::string(module != nullptr ? module : "libtiff") + ": " + text;
}

void logError(const char *module, const char *format, va_list arguments)
{
    LOG4CPLUS_WARN(logger(), messageOf(module, format, arguments));
}

void logWarning(const char *module, const char *format, va_list arguments)
{
    LOG4CPLUS_DEBUG(logger(), messageOf(module, format, arguments));
}

// libtiff writes its complaints to stderr unless told otherwise, once per process.
void routeLibtiffMessages()
{
    static std::once_flag routed;
    std::call_once(routed, [] {
        TIFFSetErrorHandler(&logError);
        TIFFSetWarningHandler(&logWarning);
    });
}

// The depths whose pixels are indexes into a colour table.
bool isIndexed(std::uint16_t bitCount)
{
    return bitCount == 1 || bitCount == 4 || bitCount == 8;
}

// Samples of 8 bits each: B, G, R, and for 32 bits a fourth.
std::uint16_t colourSamples(std::uint16_t bitCount)
{
    return bitCount == 24 ? 3 : bitCount == 32 ? 4 : 0;
}

// Whether the entry is the grey of this level: 0 black, 255 white.
bool isGrey(const RGBQUAD &entry, std::uint8_t level)
{
    return entry.rgbRed == level && entry.rgbGreen == level && entry.rgbBlue == level;
}

bool isGreyRamp(const PackedDib &dib)
{
    const std::size_t levels = std::size_t{1} << dib.bitCount();
    if (dib.colourCount() != levels)
        return false;
    for (std::size_t i = 0; i < levels; ++i) {
        if (!isGrey(dib.colour(i), static_cast<std::uint8_t>(i * 255 / (levels - 1))))
            return false;
    }
    return true;
}

// Group 4 keeps black and white alone: a 1-bit page of other colours (or of
// one colour twice) goes with its table instead.
bool isBlackAndWhite(const PackedDib &dib)
{
    const RGBQUAD first = dib.colour(0);
    const RGBQUAD second = dib.colour(1);
    return (isGrey(first, 0) && isGrey(second, 255)) || (isGrey(first, 255) && isGrey(second, 0));
}

std::uint16_t photometricOf(const PackedDib &dib)
{
    if (dib.bitCount() == 24)
        return PHOTOMETRIC_YCBCR;
    // JPEG turns no four samples into YCbCr: they are coded as they are.
    if (dib.bitCount() == 32)
        return PHOTOMETRIC_RGB;
    if (dib.bitCount() == 1 && isBlackAndWhite(dib))
        return isGrey(dib.colour(0), 0) ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_MINISWHITE;
    return isGreyRamp(dib) ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_PALETTE;
}

void setColourMap(TIFF *tiff, const PackedDib &dib)
{
    if (!isIndexed(dib.bitCount()))
        return;
    const std::size_t levels = std::size_t{1} << dib.bitCount();
    std::vector<std::uint16_t> red(levels), green(levels), blue(levels);
    for (std::size_t i = 0; i < levels; ++i) {
        const RGBQUAD entry = dib.colour(i);
        red[i] = static_cast<std::uint16_t>(entry.rgbRed * 257);
        green[i] = static_cast<std::uint16_t>(entry.rgbGreen * 257);
        blue[i] = static_cast<std::uint16_t>(entry.rgbBlue * 257);
    }
    TIFFSetField(tiff, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
}

void setResolution(TIFF *tiff, const BITMAPINFOHEADER &header)
{
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_CENTIMETER);
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, static_cast<float>(header.biXPelsPerMeter / CentimetresPerMetre));
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, static_cast<float>(header.biYPelsPerMeter / CentimetresPerMetre));
}

// The tags of one page: the codec chosen by the depth; false for a depth
// without one, before any colour map is made for it.
bool setPageTags(TIFF *tiff, const PackedDib &dib, std::uint8_t jpegQuality)
{
    const std::uint16_t samples = colourSamples(dib.bitCount());
    if (samples == 0 && !isIndexed(dib.bitCount()))
        return false;
    const std::uint16_t photometric = photometricOf(dib);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, dib.width());
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, dib.height());
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples != 0 ? samples : 1);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, samples != 0 ? 8 : dib.bitCount());
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, photometric);
    if (samples == 4) {
        // The bitmap's fourth byte, kept as it is: alpha, not multiplied in.
        const std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    setResolution(tiff, dib.header());
    if (photometric == PHOTOMETRIC_PALETTE)
        setColourMap(tiff, dib);
    if (dib.bitCount() == 1 && photometric != PHOTOMETRIC_PALETTE) {
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, dib.height());
        return true;
    }
    switch (dib.bitCount()) {
    case 1:
    case 4:
    case 8:
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        if (dib.bitCount() == 8)
            TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
        return true;
    default:
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
        TIFFSetField(tiff, TIFFTAG_JPEGQUALITY, static_cast<int>(std::clamp<std::uint8_t>(jpegQuality, 1, 100)));
        // libtiff turns the RGB rows it is given into subsampled YCbCr.
        if (photometric == PHOTOMETRIC_YCBCR)
            TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        // JPEG strips hold whole blocks of 16 rows.
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 64);
        return true;
    }
}

// The bitmap keeps colour samples in B, G, R order, TIFF in R, G, B.
void swapRedAndBlue(std::uint8_t *row, std::size_t pixels, std::uint16_t samples)
{
    for (std::size_t x = 0; x < pixels; ++x)
        std::swap(row[samples * x], row[samples * x + 2]);
}

bool writeRows(TIFF *tiff, const PackedDib &dib)
{
    const std::size_t rowBytes = (std::size_t{dib.width()} * dib.bitCount() + 7) / 8;
    std::vector<std::uint8_t> line(rowBytes);
    for (std::uint32_t y = 0; y < dib.height(); ++y) {
        std::memcpy(line.data(), dib.row(y), rowBytes);
        if (const std::uint16_t samples = colourSamples(dib.bitCount()))
            swapRedAndBlue(line.data(), dib.width(), samples);
        if (TIFFWriteScanline(tiff, line.data(), y, 0) != 1)
            return false;
    }
    return true;
}

// What a TIFF page decodes to, read from its tags before any pixel.
struct DecodedLayout
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t bitCount = 0;
    std::uint16_t photometric = 0;
    std::size_t colours = 0;
    std::size_t stride = 0;
    std::uint64_t size = 0;
};

std::optional<DecodedLayout> layoutOf(TIFF *tiff)
{
    DecodedLayout layout;
    std::uint16_t bitsPerSample = 1, samplesPerPixel = 1, planar = PLANARCONFIG_CONTIG;
    if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &layout.width)
        || !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &layout.height)
        || !TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &layout.photometric))
        return std::nullopt;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    const bool indexed = samplesPerPixel == 1 && isIndexed(bitsPerSample);
    const bool rgb = samplesPerPixel == 3 && bitsPerSample == 8;
    const bool rgba = samplesPerPixel == 4 && bitsPerSample == 8 && layout.photometric == PHOTOMETRIC_RGB;
    if (layout.width == 0 || layout.height == 0 || layout.width > INT32_MAX || layout.height > INT32_MAX
        || planar != PLANARCONFIG_CONTIG || !(indexed || rgb || rgba))
        return std::nullopt;
    if (layout.photometric == PHOTOMETRIC_YCBCR)
        TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    layout.bitCount = rgba ? 32 : rgb ? 24 : bitsPerSample;
    layout.colours = indexed ? std::size_t{1} << bitsPerSample : 0;
    layout.stride = PackedDib::strideOf(layout.width, layout.bitCount);
    layout.size =
        sizeof(BITMAPINFOHEADER) + layout.colours * sizeof(RGBQUAD) + std::uint64_t{layout.stride} * layout.height;
    // A row that libtiff hands over must be the row the bitmap stores.
    if (static_cast<std::uint64_t>(TIFFScanlineSize64(tiff)) != (std::uint64_t{layout.width} * layout.bitCount + 7) / 8)
        return std::nullopt;
    return layout;
}

std::int32_t pelsPerMetre(TIFF *tiff, ttag_t tag)
{
    float resolution = 0;
    std::uint16_t unit = RESUNIT_INCH;
    if (!TIFFGetField(tiff, tag, &resolution) || !std::isfinite(resolution) || resolution <= 0 || resolution > 1e6f)
        return 0;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
    const double perCentimetre = unit == RESUNIT_CENTIMETER ? resolution : resolution / CentimetresPerInch;
    return unit == RESUNIT_NONE ? 0 : static_cast<std::int32_t>(std::lround(perCentimetre * CentimetresPerMetre));
}

RGBQUAD colourAt(TIFF *tiff, const DecodedLayout &layout, std::size_t index)
{
    if (layout.photometric == PHOTOMETRIC_PALETTE) {
        std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
        if (!TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue))
            return {};
        return {static_cast<std::uint8_t>(blue[index] >> 8), static_cast<std::uint8_t>(green[index] >> 8),
                static_cast<std::uint8_t>(red[index] >> 8), 0};
    }
    auto level = static_cast<std::uint8_t>(index * 255 / (layout.colours - 1));
    if (layout.photometric == PHOTOMETRIC_MINISWHITE)
        level = static_cast<std::uint8_t>(255 - level);
    return {level, level, level, 0};
}

void writeHeader(TIFF *tiff, const DecodedLayout &layout, std::uint8_t *target)
{
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = static_cast<std::int32_t>(layout.width);
    header.biHeight = static_cast<std::int32_t>(layout.height);
    header.biPlanes = 1;
    header.biBitCount = layout.bitCount;
    header.biCompression = BI_RGB;
    header.biSizeImage = static_cast<std::uint32_t>(layout.stride * layout.height);
    header.biXPelsPerMeter = pelsPerMetre(tiff, TIFFTAG_XRESOLUTION);
    header.biYPelsPerMeter = pelsPerMetre(tiff, TIFFTAG_YRESOLUTION);
    header.biClrUsed = static_cast<std::uint32_t>(layout.colours);
    std::memcpy(target, &header, sizeof header);
    for (std::size_t i = 0; i < layout.colours; ++i) {
        const RGBQUAD entry = colourAt(tiff, layout, i);
        std::memcpy(target + sizeof header + i * sizeof entry, &entry, sizeof entry);
    }
}

// Every byte of every row is written, and none twice over: what the pixels
// do not fill whole, the padding to the stride and the bits past the last
// pixel (which the Group 4 decoder leaves as it finds them), is zeroed, and
// libtiff writes the rest.
bool readRows(TIFF *tiff, const DecodedLayout &layout, std::uint8_t *pixels)
{
    const std::size_t wholeBytes = std::size_t{layout.width} * layout.bitCount / 8;
    for (std::uint32_t y = 0; y < layout.height; ++y) {
        std::uint8_t *row = pixels + std::size_t{layout.stride} * (layout.height - 1 - y);
        std::fill(row + wholeBytes, row + layout.stride, std::uint8_t{0});
        if (TIFFReadScanline(tiff, row, y, 0) != 1)
            return false;
        if (const std::uint16_t samples = colourSamples(layout.bitCount))
            swapRedAndBlue(row, layout.width, samples);
    }
    return true;
}

} // namespace

std::vector<std::uint8_t> TiffCodec::encode(const PackedDib &dib, std::uint8_t jpegQuality)
{
    routeLibtiffMessages();
    // A compressed page is hardly ever larger than its pixels.
    TiffMemoryFile file = TiffMemoryFile::writing(dib.stride() * dib.height());
    if (file.tiff() == nullptr || !setPageTags(file.tiff(), dib, jpegQuality) || !writeRows(file.tiff(), dib))
        return {};
    return file.finish();
}

std::optional<std::size_t> TiffCodec::decode(const std::uint8_t *tiff, std::size_t size, std::uint8_t *target,
                                             std::size_t room)
{
    routeLibtiffMessages();
    const TiffMemoryFile file = TiffMemoryFile::reading(tiff, size);
    if (file.tiff() == nullptr)
        return std::nullopt;
    const std::optional<DecodedLayout> layout = layoutOf(file.tiff());
    if (!layout || layout->size > room)
        return std::nullopt;
    const std::size_t pixelOffset = layout->size - std::size_t{layout->stride} * layout->height;
    // The header goes in last, once every row was read. A strip that is
    // damaged or ends early may still give every row (Group 4 and JPEG fill
    // in what they cannot read): libtiff's complaints on the way tell it.
    const std::size_t complaintsBefore = file.complaints();
    if (!readRows(file.tiff(), *layout, target + pixelOffset) || file.complaints() != complaintsBefore)
        return std::nullopt;
    writeHeader(file.tiff(), *layout, target);
    return static_cast<std::size_t>(layout->size);
}

std::optional<std::uint64_t> TiffCodec::decodedSize(const std::uint8_t *tiff, std::size_t size)
{
    routeLibtiffMessages();
    const TiffMemoryFile file = TiffMemoryFile::reading(tiff, size);
    const std::optional<DecodedLayout> layout = file.tiff() != nullptr ? layoutOf(file.tiff()) : std::nullopt;
    if (!layout)
        return std::nullopt;
    return layout->size;
}

std::optional<std::uint64_t> TiffCodec::decodedSize(const PackedDib &dib)
{
    const std::uint16_t bitCount = dib.bitCount();
    if (colourSamples(bitCount) == 0 && !isIndexed(bitCount))
        return std::nullopt;
    const std::size_t colours = isIndexed(bitCount) ? std::size_t{1} << bitCount : 0;
    return sizeof(BITMAPINFOHEADER) + colours * sizeof(RGBQUAD) + std::uint64_t{dib.stride()} * dib.height();
}

std::optional<std::vector<std::uint8_t>> TiffCodec::decode(const std::uint8_t *tiff, std::size_t size,
                                                           std::size_t limit)
{
    const std::optional<std::uint64_t> needed = decodedSize(tiff, size);
    if (!needed || *needed > limit)
        return std::nullopt;
    std::vector<std::uint8_t> bitmap(static_cast<std::size_t>(*needed));
    if (!decode(tiff, size, bitmap.data(), bitmap.size()))
        return std::nullopt;
    return bitmap;
}

} // namespace quillmere::imaging
