#include "pagesamples.h"

#include "imaging/tiffmemoryfile.h"

#include <cmath>

namespace pagesamples {

Samples samplesOf(const PageImage &page)
{
    Samples samples;
    for (int y = 0; y < page.height(); ++y) {
        const std::vector<std::uint8_t> row = page.row(y);
        for (int x = 0; x < page.width(); ++x) {
            if (page.bitsPerPixel() == 24)
                samples.insert(samples.end(), row.begin() + 3 * x, row.begin() + 3 * x + 3);
            else if (page.bitsPerPixel() == 8)
                samples.push_back(row[x]);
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
            samples.push_back(static_cast<std::uint8_t>(qRed(pixel)));
            if (bitsPerPixel == 24) {
                samples.push_back(static_cast<std::uint8_t>(qGreen(pixel)));
                samples.push_back(static_cast<std::uint8_t>(qBlue(pixel)));
            }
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
    std::vector<std::uint32_t> pixels(std::size_t{width} * height);
    if (TIFFReadRGBAImageOriented(file.tiff(), width, height, pixels.data(), ORIENTATION_TOPLEFT, 0) != 1)
        return page;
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
