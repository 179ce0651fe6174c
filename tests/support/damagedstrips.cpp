/*
 * Spoils the image data of a TIFF file while leaving its directory readable. StripField looks up a
 * tag in the first directory and remembers where its values stand, and the two damages use it to
 * rewrite the strip lengths or to find and overwrite the strip bytes. Both work on a copy and read
 * positions and lengths from the untouched input.
 */
#include "damagedstrips.h"

#include "wirebytes.h"

#include <stdexcept>

namespace damagedstrips {

namespace {

constexpr std::size_t FirstDirectoryAt = 4;
constexpr std::size_t EntryLength = 12;
constexpr std::uint16_t StripOffsetsTag = 273;
constexpr std::uint16_t StripByteCountsTag = 279;
constexpr std::uint16_t ShortType = 3;

std::uint16_t u16At(const Bytes &bytes, std::size_t at)
{
    // Low byte first: 34 12 reads as 0x1234. at() throws when the file is too short.
    return static_cast<std::uint16_t>(bytes.at(at) | bytes.at(at + 1) << 8);
}

// The values of a strip field of the first directory, where the file keeps them.
class StripField
{
public:
    StripField(const Bytes &tiff, std::uint16_t tag)
    {
        const std::size_t directory = wire::field(tiff, FirstDirectoryAt);
        for (std::size_t i = 0; i < u16At(tiff, directory); ++i) {
            // The entries follow a two-byte count: with the directory at 8, entry 2 starts at 8 +
            // 2 + 24 = 34.
            const std::size_t entry = directory + 2 + EntryLength * i;
            if (u16At(tiff, entry) != tag)
                continue;
            m_width = u16At(tiff, entry + 2) == ShortType ? 2 : 4;
            m_count = wire::field(tiff, entry + 4);
            // Values that fit the entry's last four bytes stand there.
            m_at = m_count * m_width <= 4 ? entry + 8 : wire::field(tiff, entry + 8);
            return;
        }
        throw std::invalid_argument("the TIFF file has no field " + std::to_string(tag));
    }

    std::uint32_t count() const { return m_count; }
    std::uint32_t value(const Bytes &tiff, std::uint32_t i) const
    {
        return m_width == 2 ? u16At(tiff, m_at + 2 * i) : wire::field(tiff, m_at + 4 * i);
    }
    void set(Bytes &tiff, std::uint32_t i, std::uint32_t value) const
    {
        if (m_width == 4) {
            wire::setField(tiff, m_at + 4 * i, value);
            return;
        }
        // Only the low 16 bits are kept; a halved short always fits.
        tiff.at(m_at + 2 * i) = static_cast<std::uint8_t>(value);
        tiff.at(m_at + 2 * i + 1) = static_cast<std::uint8_t>(value >> 8);
    }

private:
    std::size_t m_at = 0;
    std::size_t m_width = 0;
    std::uint32_t m_count = 0;
};

} // namespace

Bytes cutInHalf(const Bytes &tiff)
{
    Bytes cut = tiff;
    const StripField counts(tiff, StripByteCountsTag);
    // Rounds down, so 7 bytes become 3. The offsets stay, so the strip keeps its first bytes.
    for (std::uint32_t strip = 0; strip < counts.count(); ++strip)
        counts.set(cut, strip, counts.value(tiff, strip) / 2);
    return cut;
}

Bytes filledWithNoise(const Bytes &tiff)
{
    Bytes noisy = tiff;
    const StripField offsets(tiff, StripOffsetsTag);
    const StripField counts(tiff, StripByteCountsTag);
    // A fixed start makes the noise repeatable; the state runs on across strips, so they differ
    // from one another.
    std::uint32_t state = 2463534242u;
    for (std::uint32_t strip = 0; strip < counts.count(); ++strip) {
        const std::uint32_t offset = offsets.value(tiff, strip);
        for (std::uint32_t i = 0; i < counts.value(tiff, strip); ++i) {
            state = state * 1664525u + 1013904223u;
            // The top byte is taken because the low bits of such a generator repeat after short
            // periods.
            noisy.at(offset + i) = static_cast<std::uint8_t>(state >> 24);
        }
    }
    return noisy;
}

} // namespace damagedstrips
