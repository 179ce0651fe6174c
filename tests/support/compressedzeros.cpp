/*
 * Streams zeros through zlib from one reused 1 MiB buffer and collects the output behind a length
 * prefix that need not match the real length.
 */
#include "compressedzeros.h"

#include <zlib.h>

#include <algorithm>

std::vector<std::uint8_t> compressedZeros(std::uint64_t zeros, std::uint32_t announced)
{
    std::vector<std::uint8_t> out{std::uint8_t(announced >> 24), std::uint8_t(announced >> 16),
                                  std::uint8_t(announced >> 8), std::uint8_t(announced)};
    z_stream deflater{};
    if (deflateInit(&deflater, Z_BEST_COMPRESSION) != Z_OK)
        return {};
    const std::vector<std::uint8_t> input(1u << 20, 0);
    std::vector<std::uint8_t> chunk(1u << 16);
    // 2.5 MiB go in as 1, 1 and 0.5 MiB; for no zeros, one empty round with Z_FINISH still writes
    // a complete stream.
    for (std::uint64_t left = zeros;;) {
        const std::size_t now = static_cast<std::size_t>(std::min<std::uint64_t>(left, input.size()));
        left -= now;
        deflater.next_in = const_cast<Bytef *>(input.data());
        deflater.avail_in = static_cast<uInt>(now);
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        do {
            deflater.next_out = chunk.data();
            deflater.avail_out = static_cast<uInt>(chunk.size());
            deflate(&deflater, flush);
            out.insert(out.end(), chunk.data(), chunk.data() + (chunk.size() - deflater.avail_out));
        } while (deflater.avail_out == 0);
        if (flush == Z_FINISH)
            break;
    }
    deflateEnd(&deflater);
    return out;
}
