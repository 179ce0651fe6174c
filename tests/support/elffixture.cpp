/*
 * Builds ELF files in memory, byte by byte, with no linker involved. elfFile first gathers the
 * section bytes and names while noting their positions, then writes the header, which needs those
 * totals, and finally the section table. versionedFile wraps a version record in a file with a
 * single section.
 */
#include "support/elffixture.h"

#include "platform/fileversion.h"

#include <utility>

namespace testing_support {

namespace {

void appendLittleEndian(QByteArray &bytes, std::uint64_t value, int size)
{
    // Low byte first: 0x1234 in 4 bytes becomes 34 12 00 00.
    for (int i = 0; i < size; ++i)
        bytes.append(static_cast<char>(value >> (8 * i)));
}

} // namespace

QByteArray versionRecord(std::uint32_t versionMS, std::uint32_t versionLS)
{
    QByteArray bytes;
    appendLittleEndian(bytes, platform::FIXED_FILE_INFO_SIGNATURE, 4);
    appendLittleEndian(bytes, platform::FIXED_FILE_INFO_STRUCTURE_VERSION, 4);
    appendLittleEndian(bytes, versionMS, 4);
    appendLittleEndian(bytes, versionLS, 4);
    // The fields after the two version words stay zero; the padding brings the record to its full
    // size.
    bytes.append(static_cast<int>(platform::FIXED_FILE_INFO_SIZE) - bytes.size(), '\0');
    return bytes;
}

QByteArray elfFile(const std::vector<ElfSection> &sections)
{
    // The leading NUL makes offset 0 the empty name, which the null section refers to.
    QByteArray names(1, '\0');
    QByteArray body;
    std::vector<std::pair<int, int>> nameAndOffset;
    constexpr int HeaderSize = 64;
    for (const ElfSection &section : sections) {
        // Noted before appending, so both are start positions. The first section gets name offset
        // 1 and file offset 64; if it is ".a" with 10 bytes, the next gets 4 and 74.
        nameAndOffset.emplace_back(names.size(), HeaderSize + body.size());
        names += section.name + '\0';
        body += section.bytes;
    }
    const int namesName = names.size();
    names += QByteArray(".shstrtab") + '\0';
    const int namesOffset = HeaderSize + body.size();
    body += names;
    // The null section and the name table come on top of the given sections.
    const int count = static_cast<int>(sections.size()) + 2;

    // The literal is split because the E of ELF would otherwise be read as another hex digit of
    // the escape.
    QByteArray file("\x7f"
                    "ELF\x02\x01\x01",
                    7);
    file.append(9, '\0');
    // Value and width of each header field after the 16 identification bytes. The widths add up to
    // 48, which makes the 64 of HeaderSize. The section table starts right behind the body, and
    // the last index, count - 1, names the section that holds the names.
    for (const auto &[value, size] : std::vector<std::pair<std::uint64_t, int>>{{2, 2},
                                                                                {62, 2},
                                                                                {1, 4},
                                                                                {0, 8},
                                                                                {0, 8},
                                                                                {HeaderSize + body.size(), 8},
                                                                                {0, 4},
                                                                                {HeaderSize, 2},
                                                                                {0, 2},
                                                                                {0, 2},
                                                                                {64, 2},
                                                                                {count, 2},
                                                                                {count - 1, 2}})
        appendLittleEndian(file, value, size);
    file += body;
    // Appends one 64-byte entry, the entry size given in the header. The order of the calls fixes
    // the section indices.
    const auto sectionHeader = [&file](std::uint32_t name, std::uint32_t type, std::uint64_t offset,
                                       std::uint64_t size) {
        for (const auto &[value, width] : std::vector<std::pair<std::uint64_t, int>>{{name, 4},
                                                                                     {type, 4},
                                                                                     {0, 8},
                                                                                     {0, 8},
                                                                                     {offset, 8},
                                                                                     {size, 8},
                                                                                     {0, 4},
                                                                                     {0, 4},
                                                                                     {1, 8},
                                                                                     {0, 8}})
            appendLittleEndian(file, value, width);
    };
    constexpr std::uint32_t ProgramBits = 1;
    constexpr std::uint32_t StringTable = 3;
    // ELF reserves index 0 for a null section, so the given sections start at 1.
    sectionHeader(0, 0, 0, 0);
    for (std::size_t i = 0; i < sections.size(); ++i)
        sectionHeader(nameAndOffset[i].first, ProgramBits, nameAndOffset[i].second, sections[i].bytes.size());
    // Has to come last, because the header points to index count - 1 for the names.
    sectionHeader(namesName, StringTable, namesOffset, names.size());
    return file;
}

QByteArray versionedFile(std::uint16_t major, std::uint16_t minor, std::uint16_t build, std::uint16_t revision)
{
    // Version 5.2 gives 0x00050002. Widening before the shift keeps a major of 0x8000 or more out
    // of the sign bit of int.
    return elfFile({{FIXED_FILE_INFO_SECTION, versionRecord(std::uint32_t{major} << 16 | minor,
                                                             std::uint32_t{build} << 16 | revision)}});
}

} // namespace testing_support
