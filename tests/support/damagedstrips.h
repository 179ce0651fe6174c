#pragma once

#include <cstdint>
#include <vector>

// A page's TIFF file as a broken line or a hostile peer passes it on: its tags
// as they were, so that it still says what it decodes to, its strips spoilt.
// The file is classic little-endian TIFF, as the codec writes it.
namespace damagedstrips {

using Bytes = std::vector<std::uint8_t>;

// Every strip announced with the first half of its bytes, as if cut off there.
Bytes cutInHalf(const Bytes &tiff);
// Every strip's bytes replaced by random ones (the same each time).
Bytes filledWithNoise(const Bytes &tiff);

// Both damages by name, for tables of cases.
struct Damage
{
    const char *name;
    Bytes (*spoil)(const Bytes &tiff);
};
inline const Damage Damages[] = {{"cut in half", &cutInHalf}, {"noise", &filledWithNoise}};

} // namespace damagedstrips
