#pragma once

#include "platform/bitmapinfo.h"
#include "platform/windowstypes.h"
#include "twain/twaintypes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// One page of the test scanner, with pixels that any reader can compute again
// (page p counts from 1, x from the left, y from the top):
//   RGB, 24 bits: red x mod 256, green y mod 256, blue 37p mod 256;
//   RGB, 32 bits: the same, and alpha 255 - (x + y) mod 256;
//   GRAY, 8 bits: (x + y + 37p) mod 256; 4 bits: that value divided by 16;
//   BW:           1 where floor(x/8) + floor(y/8) + p is even, else 0; the table
//                 makes 0 black and 1 white unless it is given other colours.
class PageImage
{
public:
    // The colour table of a BW page: the colours of 0 and of 1.
    using BwColours = std::array<RGBQUAD, 2>;
    static constexpr BwColours BlackAndWhite{{{0, 0, 0, 0}, {255, 255, 255, 0}}};

    // `bitDepth` 0, or one the pixel type does not have, is its usual depth (1, 8, 24).
    PageImage(int width, int height, int resolution, TW_UINT16 pixelType, int page, int bitDepth = 0,
              const BwColours &bwColours = BlackAndWhite);

    // The depths of a pixel type, the usual one first.
    static std::vector<int> bitDepthsOf(TW_UINT16 pixelType);

    int width() const { return m_width; }
    int height() const { return m_height; }
    int bitsPerPixel() const { return m_bitDepth; }
    // The bytes of one unpadded row as TWAIN transfers it in memory: samples in
    // R, G, B (, A) order, bits from the most significant one.
    std::uint32_t rowBytes() const;
    std::vector<std::uint8_t> row(int y) const;
    TW_IMAGEINFO info() const;

    // The page as a DIB in a new global memory block; 0 when there is no memory.
    HGLOBAL nativeImage() const;
    // The bytes of that DIB, and the DIB written into `target`, every byte of
    // it, padding included.
    std::size_t nativeImageSize() const;
    void writeNativeImage(std::uint8_t *target) const;
    // The page as a BMP file: a 14-byte file header in front of the DIB.
    std::vector<std::uint8_t> bmpFile() const;

private:
    std::uint32_t colourCount() const;
    std::uint32_t stride() const;
    std::size_t headerBytes() const;
    std::uint8_t gray(int x, int y) const;
    bool white(int x, int y) const;
    int colourSamples() const { return m_bitDepth / 8; }

    int m_width;
    int m_height;
    int m_resolution;
    TW_UINT16 m_pixelType;
    int m_page;
    int m_bitDepth;
    BwColours m_bwColours;
};
