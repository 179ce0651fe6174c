#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The version resource of an executable or library. Our programs carry a fixed
// file-information record (signature, structure version, file and product
// versions, little-endian) as the start of the ELF section named below; these
// calls find it there, as the Windows version API finds it in the resources.
namespace platform {

// The section that holds the record, as the build and the reader name it.
#define FIXED_FILE_INFO_SECTION ".zqnversion"

constexpr std::uint32_t FIXED_FILE_INFO_SIGNATURE = 0xFEEF04BD;
constexpr std::uint32_t FIXED_FILE_INFO_STRUCTURE_VERSION = 0x00010000;

// The record, 13 little-endian double words as Windows lays it out.
struct FixedFileInfo
{
    std::uint32_t signature;
    std::uint32_t structureVersion;
    std::uint32_t fileVersionMS;
    std::uint32_t fileVersionLS;
    std::uint32_t productVersionMS;
    std::uint32_t productVersionLS;
    std::uint32_t fileFlagsMask;
    std::uint32_t fileFlags;
    std::uint32_t fileOS;
    std::uint32_t fileType;
    std::uint32_t fileSubtype;
    std::uint32_t fileDateMS;
    std::uint32_t fileDateLS;
};
constexpr std::size_t FIXED_FILE_INFO_SIZE = 52;
static_assert(sizeof(FixedFileInfo) == FIXED_FILE_INFO_SIZE);

// GetFileVersionInfoSizeW: the size of the file's version block; 0 when the
// file cannot be read, is no ELF file of this host's byte order or has no
// version section.
std::uint32_t getFileVersionInfoSize(const std::string &path);

// GetFileVersionInfoW: the version block into `block`; false when it is gone.
bool getFileVersionInfo(const std::string &path, std::vector<std::uint8_t> &block);

// VerQueryValueW with the root block: the fixed record; nothing when the block
// does not hold a valid one.
std::optional<FixedFileInfo> queryFixedFileInfo(const std::vector<std::uint8_t> &block);

} // namespace platform
