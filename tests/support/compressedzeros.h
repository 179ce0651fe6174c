#pragma once

#include <cstdint>
#include <vector>

// What a hostile peer sends as a compressed memory strip: qCompress's form (the
// length it announces, 4 bytes big-endian, then a zlib stream) of `zeros` zero
// bytes, made a piece at a time, never holding the zeros themselves. 256 MiB
// take some 256 KiB.
std::vector<std::uint8_t> compressedZeros(std::uint64_t zeros, std::uint32_t announced);
