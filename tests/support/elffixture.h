#pragma once

#include <QByteArray>

#include <cstdint>
#include <vector>

// Small ELF files laid out as a linker does, for tests of what reads a file's
// version record: a record of any version, in any section, behind any data.
namespace testing_support {

struct ElfSection
{
    QByteArray name;
    QByteArray bytes;
};

// A version record of the given version words, as the build lays it out.
QByteArray versionRecord(std::uint32_t versionMS, std::uint32_t versionLS);

// A 64-bit little-endian ELF file of the given sections: the file header, the
// sections' bytes, their name table, the section table.
QByteArray elfFile(const std::vector<ElfSection> &sections);

// A file that carries the version major.minor.build.revision where the build
// puts it.
QByteArray versionedFile(std::uint16_t major, std::uint16_t minor, std::uint16_t build, std::uint16_t revision);

} // namespace testing_support
