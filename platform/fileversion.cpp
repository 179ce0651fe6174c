#include "platform/fileversion.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>

namespace platform {

namespace {

constexpr std::size_t CHUNK_SIZE = 1 << 20;

std::uint32_t littleEndian32(const std::uint8_t *bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8
           | static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// A record starts with the signature and the structure version. They are
// compared as numbers, never kept as one byte pattern: this library's own
// data would otherwise hold a false record.
std::size_t findRecordStart(const std::vector<std::uint8_t> &bytes)
{
    for (std::size_t i = 0; i + 8 <= bytes.size(); ++i) {
        if (littleEndian32(&bytes[i]) == FIXED_FILE_INFO_SIGNATURE
            && littleEndian32(&bytes[i + 4]) == FIXED_FILE_INFO_STRUCTURE_VERSION)
            return i;
    }
    return bytes.size();
}

// The first whole record in the file, read in chunks that overlap by one
// record less a byte, so that a record across a chunk border is still found.
std::optional<std::vector<std::uint8_t>> findRecord(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::vector<std::uint8_t> window;
    std::vector<char> chunk(CHUNK_SIZE);
    while (file) {
        file.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        window.insert(window.end(), chunk.begin(), chunk.begin() + file.gcount());
        const std::size_t found = findRecordStart(window);
        if (window.size() - found >= FIXED_FILE_INFO_SIZE) {
            const auto start = window.begin() + static_cast<std::ptrdiff_t>(found);
            return std::vector<std::uint8_t>(start, start + FIXED_FILE_INFO_SIZE);
        }
        // Keep a record cut by the chunk's end, or the bytes that might begin one.
        const std::size_t keepFrom = std::min(found, window.size() - std::min(window.size(), FIXED_FILE_INFO_SIZE - 1));
        window.erase(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(keepFrom));
    }
    return std::nullopt;
}

} // namespace

std::uint32_t getFileVersionInfoSize(const std::string &path)
{
    return findRecord(path) ? FIXED_FILE_INFO_SIZE : 0;
}

bool getFileVersionInfo(const std::string &path, std::vector<std::uint8_t> &block)
{
    std::optional<std::vector<std::uint8_t>> record = findRecord(path);
    if (!record)
        return false;
    block = std::move(*record);
    return true;
}

std::optional<FixedFileInfo> queryFixedFileInfo(const std::vector<std::uint8_t> &block)
{
    if (block.size() < FIXED_FILE_INFO_SIZE || littleEndian32(block.data()) != FIXED_FILE_INFO_SIGNATURE)
        return std::nullopt;
    // The words in host order, then laid over the record's fields, which are
    // thirteen double words without padding.
    std::array<std::uint32_t, FIXED_FILE_INFO_SIZE / 4> words{};
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = littleEndian32(block.data() + 4 * i);
    FixedFileInfo info{};
    std::memcpy(&info, words.data(), sizeof info);
    return info;
}

} // namespace platform
