#include "platform/fileversion.h"

#include <elf.h>

#include <array>
#include <cstring>
#include <fstream>
#include <type_traits>

namespace platform {

namespace {

// Header fields are read in host order, so only files of the host's byte order are read.
constexpr char HostByteOrder = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;

std::uint32_t littleEndian32(const std::uint8_t *bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8
           | static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// `count` bytes at `offset`, or nothing when the file ends first.
std::optional<std::vector<char>> readAt(std::ifstream &file, std::uint64_t offset, std::uint64_t count)
{
    file.seekg(0, std::ios::end);
    const auto size = static_cast<std::uint64_t>(file.tellg());
    if (!file || offset > size || count > size - offset)
        return std::nullopt;
    std::vector<char> bytes(count);
    file.seekg(static_cast<std::streamoff>(offset));
    file.read(bytes.data(), static_cast<std::streamsize>(count));
    if (!file)
        return std::nullopt;
    return bytes;
}

template <class Struct>
std::optional<Struct> readStruct(std::ifstream &file, std::uint64_t offset)
{
    static_assert(std::is_trivially_copyable_v<Struct>);
    const auto bytes = readAt(file, offset, sizeof(Struct));
    if (!bytes)
        return std::nullopt;
    Struct value;
    std::memcpy(&value, bytes->data(), sizeof value);
    return value;
}

// The record is the start of the section that the build puts it in, looked up
// by name in the section table. A search of the file's bytes for the signature
// would be fooled by the constants this very reader compares with, which an
// unoptimised build lays out in its read-only data as a false record.
template <class Header, class SectionHeader>
std::optional<std::vector<std::uint8_t>> findRecordIn(std::ifstream &file)
{
    const auto header = readStruct<Header>(file, 0);
    if (!header || header->e_shentsize != sizeof(SectionHeader))
        return std::nullopt;
    const auto sectionAt = [&](std::uint64_t index) -> std::optional<SectionHeader> {
        if (index >= header->e_shnum)
            return std::nullopt;
        return readStruct<SectionHeader>(file, header->e_shoff + index * sizeof(SectionHeader));
    };
    const auto names = sectionAt(header->e_shstrndx);
    if (!names)
        return std::nullopt;
    const auto nameTable = readAt(file, names->sh_offset, names->sh_size);
    if (!nameTable)
        return std::nullopt;
    const std::string wanted(FIXED_FILE_INFO_SECTION);
    for (std::uint64_t index = 1; index < header->e_shnum; ++index) {
        const auto section = sectionAt(index);
        if (!section || section->sh_name >= nameTable->size())
            return std::nullopt;
        // strnlen: a name table that a damaged file does not end with a NUL.
        const char *name = nameTable->data() + section->sh_name;
        if (std::string(name, strnlen(name, nameTable->size() - section->sh_name)) != wanted)
            continue;
        if (section->sh_type != SHT_PROGBITS || section->sh_size < FIXED_FILE_INFO_SIZE)
            return std::nullopt;
        const auto record = readAt(file, section->sh_offset, FIXED_FILE_INFO_SIZE);
        if (!record)
            return std::nullopt;
        return std::vector<std::uint8_t>(record->begin(), record->end());
    }
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> findRecord(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    const auto identity = readAt(file, 0, EI_NIDENT);
    if (!identity || std::memcmp(identity->data(), ELFMAG, SELFMAG) != 0 || (*identity)[EI_DATA] != HostByteOrder)
        return std::nullopt;
    if ((*identity)[EI_CLASS] == ELFCLASS64)
        return findRecordIn<Elf64_Ehdr, Elf64_Shdr>(file);
    if ((*identity)[EI_CLASS] == ELFCLASS32)
        return findRecordIn<Elf32_Ehdr, Elf32_Shdr>(file);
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
