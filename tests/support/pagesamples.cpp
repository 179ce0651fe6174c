/*
 * Reduces pages, Qt images, packed bitmaps and TIFF files to one common form, a flat list of 8-bit
 * samples with the top row first, so that psnr can compare any two of them. Row padding, channel
 * order and packed pixels are resolved here while reading. The comparison works by position, so
 * both sides have to be produced for the same depth.
 */
#include "pagesamples.h"

#include "imaging/packeddib.h"
#include "imaging/tiffmemoryfile.h"

#include <cmath>

namespace pagesamples {

Samples samplesOf(const PageImage &page)
{
    Samples samples;
    for (int y = 0; y < page.height(); ++y) {
        const std::vector<std::uint8_t> row = page.row(y);
        for (int x = 0; x < page.width(); ++x) {
            const int bits = page.bitsPerPixel();
            // Packed pixels start at the high end of a byte. At 4 bits the byte 0xA3 holds level
            // 10 at even x and 3 at odd x, giving 170 and 51; the factor 17 stretches 0 to 15 over
            // 0 to 255. At 1 bit, x = 10 is bit 5 of byte 1.
            if (bits >= 24)
                samples.insert(samples.end(), row.begin() + bits / 8 * x, row.begin() + bits / 8 * (x + 1));
            else if (bits == 8)
                samples.push_back(row[x]);
            else if (bits == 4)
                samples.push_back(static_cast<std::uint8_t>((row[x / 2] >> (x % 2 == 0 ? 4 : 0) & 0x0F) * 17));
            else
                samples.push_back((row[x / 8] >> (7 - x % 8) & 1) != 0 ? 255 : 0);
        }
    }
    return samples;
}

Samples samplesOf(const QImage &image, int bitsPerPixel)
{
    Samples samples;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            // Red alone is enough for a grey image, whose three channels are equal.
            samples.push_back(static_cast<std::uint8_t>(qRed(pixel)));
            if (bitsPerPixel == 24) {
                samples.push_back(static_cast<std::uint8_t>(qGreen(pixel)));
                samples.push_back(static_cast<std::uint8_t>(qBlue(pixel)));
            }
        }
    }
    return samples;
}

Samples samplesOfBitmap(const std::vector<std::uint8_t> &bitmap)
{
    const auto dib = quillmere::imaging::PackedDib::read(bitmap.data(), bitmap.size());
    Samples samples;
    if (!dib)
        return samples;
    const int bits = dib->bitCount();
    for (std::uint32_t y = 0; y < dib->height(); ++y) {
        const std::uint8_t *row = dib->row(y);
        for (std::uint32_t x = 0; x < dib->width(); ++x) {
            if (bits >= 24) {
                const std::uint8_t *pixel = row + bits / 8 * x;
                // A bitmap stores blue, green, red, so the order is turned round to match the
                // page's.
                samples.insert(samples.end(), {pixel[2], pixel[1], pixel[0]});
                if (bits == 32)
                    samples.push_back(pixel[3]);
                continue;
            }
            // Takes a packed index of `bits` bits, high end first. At 4 bits, x = 3 lies in byte
            // 12 / 8 = 1 with a shift of 8 - 4 - 4 = 0, the low half, and the mask is 15.
            const unsigned index = (row[x * bits / 8] >> (8 - bits - x * bits % 8)) & ((1u << bits) - 1);
            samples.push_back(dib->colour(index).rgbRed);
        }
    }
    return samples;
}

double psnr(const Samples &expected, const Samples &actual)
{
    if (expected.size() != actual.size() || expected.empty())
        return 0;
    double squares = 0;
    for (std::size_t i = 0; i < expected.size(); ++i)
        squares += (double(expected[i]) - actual[i]) * (double(expected[i]) - actual[i]);
    // Equal samples would divide by zero, so they get a fixed 99. Samples that are each off by 1
    // give 10 * log10(65025), about 48 dB.
    return squares == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * expected.size() / squares);
}

LibtiffPage readWithLibtiff(const std::vector<std::uint8_t> &tiff, int samplesPerPixel)
{
    const auto file = quillmere::imaging::TiffMemoryFile::reading(tiff.data(), tiff.size());
    LibtiffPage page;
    if (file.tiff() == nullptr)
        return page;
    std::uint32_t width = 0, height = 0;
    std::uint16_t compression = 0;
    TIFFGetField(file.tiff(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(file.tiff(), TIFFTAG_IMAGELENGTH, &height);
    TIFFGetField(file.tiff(), TIFFTAG_COMPRESSION, &compression);
    if (samplesPerPixel == 4) {
        // RGBA images of libtiff multiply an unassociated alpha in: rows as stored.
        const auto rowBytes = static_cast<std::size_t>(TIFFScanlineSize64(file.tiff()));
        std::vector<std::uint8_t> row(rowBytes);
        for (std::uint32_t y = 0; y < height; ++y) {
            // A row has to be exactly four bytes a pixel, 400 for a width of 100. Otherwise, or
            // when a row fails to read, the result is an empty page, not the rows collected so
            // far.
            if (rowBytes != std::size_t{width} * 4 || TIFFReadScanline(file.tiff(), row.data(), y, 0) != 1)
                return {};
            page.samples.insert(page.samples.end(), row.begin(), row.end());
        }
        page.compression = compression;
        return page;
    }
    std::vector<std::uint32_t> pixels(std::size_t{width} * height);
    if (TIFFReadRGBAImageOriented(file.tiff(), width, height, pixels.data(), ORIENTATION_TOPLEFT, 0) != 1)
        return page;
    // Set only after the read succeeded, so that a failed one leaves compression at 0.
    page.compression = compression;
    for (const std::uint32_t pixel : pixels) {
        page.samples.push_back(static_cast<std::uint8_t>(TIFFGetR(pixel)));
        if (samplesPerPixel == 3) {
            page.samples.push_back(static_cast<std::uint8_t>(TIFFGetG(pixel)));
            page.samples.push_back(static_cast<std::uint8_t>(TIFFGetB(pixel)));
        }
    }
    return page;
}

} // namespace pagesamples
