#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace quillmere::imaging {

class PackedDib;

// Bitmaps as TIFF, the form in which pages cross the tunnel compressed. The
// compression follows the bit depth: CCITT Group 4 for 1 bit in black and white
// (LZW with the colour table for 1 bit of other colours), LZW for 4 and 8
// bits (with the horizontal predictor for 8), JPEG at the given quality for 24
// and 32 (three samples as YCbCr; four, the fourth an unassociated alpha, coded
// each as it is). Other depths have no codec here.
// A decoded bitmap gets the layout that a scanner hands over: a 40-byte header,
// a full colour table for indexed depths, rows bottom first, padded to 4 bytes.
class TiffCodec
{
public:
    // The TIFF file of the bitmap; empty when it cannot be encoded (a depth
    // without a codec here, or a libtiff failure).
    static std::vector<std::uint8_t> encode(const PackedDib &dib, std::uint8_t jpegQuality);

    // Decodes into the `room` bytes at `target` and returns the bitmap's size;
    // none when the bytes are no TIFF that this codec writes or the bitmap needs
    // more than `room` bytes, in which case nothing is written, or when its
    // pixels cannot all be read as they were coded (a strip damaged or cut
    // short), in which case what stands at `target` is no page.
    static std::optional<std::size_t> decode(const std::uint8_t *tiff, std::size_t size, std::uint8_t *target,
                                             std::size_t room);
    // The size of the bitmap that decode makes of these bytes, read from the
    // TIFF tags alone; none when decode would refuse them.
    static std::optional<std::uint64_t> decodedSize(const std::uint8_t *tiff, std::size_t size);
    // The size of the bitmap that the TIFF file of `dib` decodes to again (its
    // header and colour table may differ from the original's); none for a depth
    // without a codec.
    static std::optional<std::uint64_t> decodedSize(const PackedDib &dib);
    // The bitmap in a new buffer of at most `limit` bytes; none as for decode.
    static std::optional<std::vector<std::uint8_t>> decode(const std::uint8_t *tiff, std::size_t size,
                                                           std::size_t limit);
};

} // namespace quillmere::imaging
