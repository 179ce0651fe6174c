#include "utilities/executableinfo.h"

#include "platform/fileversion.h"
#include "platform/knownfolders.h"
#include "support/loggercapture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>

using namespace testing_support;
using quillmere::common::ExecutableInfo;

namespace {

void appendLittleEndian(QByteArray &bytes, std::uint64_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes.append(static_cast<char>(value >> (8 * i)));
}

// A version record of the given version words, as the build lays it out.
QByteArray record(std::uint32_t versionMS, std::uint32_t versionLS)
{
    QByteArray bytes;
    appendLittleEndian(bytes, platform::FIXED_FILE_INFO_SIGNATURE, 4);
    appendLittleEndian(bytes, platform::FIXED_FILE_INFO_STRUCTURE_VERSION, 4);
    appendLittleEndian(bytes, versionMS, 4);
    appendLittleEndian(bytes, versionLS, 4);
    bytes.append(static_cast<int>(platform::FIXED_FILE_INFO_SIZE) - bytes.size(), '\0');
    return bytes;
}

const QByteArray version2345 = record(0x00020003, 0x00040005);
// What an unoptimised build leaves in its read-only data: the reader's own
// signature and structure-version constants, then the record size (52) as eight
// bytes. Read as a record, it says 0.52.0.0.
const QByteArray falseRecord = record(52, 0).left(16);

struct Section
{
    QByteArray name;
    QByteArray bytes;
};

// A 64-bit little-endian ELF file of the given sections, laid out as a linker
// does: the file header, the sections' bytes, their name table, the section table.
QByteArray elfFile(const std::vector<Section> &sections)
{
    QByteArray names(1, '\0');
    QByteArray body;
    std::vector<std::pair<int, int>> nameAndOffset;
    constexpr int HeaderSize = 64;
    for (const Section &section : sections) {
        nameAndOffset.emplace_back(names.size(), HeaderSize + body.size());
        names += section.name + '\0';
        body += section.bytes;
    }
    const int namesName = names.size();
    names += QByteArray(".shstrtab") + '\0';
    const int namesOffset = HeaderSize + body.size();
    body += names;
    const int count = static_cast<int>(sections.size()) + 2;

    QByteArray file("\x7f"
                    "ELF\x02\x01\x01",
                    7);
    file.append(9, '\0');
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
    sectionHeader(0, 0, 0, 0);
    for (std::size_t i = 0; i < sections.size(); ++i)
        sectionHeader(nameAndOffset[i].first, ProgramBits, nameAndOffset[i].second, sections[i].bytes.size());
    sectionHeader(namesName, StringTable, namesOffset, names.size());
    return file;
}

QString writeFile(const QTemporaryDir &folder, const QByteArray &bytes)
{
    const QString path = folder.filePath(QStringLiteral("fixture.so"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

std::string versionOf(const ExecutableInfo &info)
{
    return std::to_string(info.getMajor()) + "." + std::to_string(info.getMinor()) + "."
           + std::to_string(info.getBuild()) + "." + std::to_string(info.getRevision());
}

QString builtFile(const char *relativePath)
{
    return qEnvironmentVariable("ZQN_BUILD_DIR") + QLatin1Char('/') + QLatin1String(relativePath);
}

// In Debug and release builds alike: an unoptimised build holds false records
// (see falseRecord) in every file that includes the reader's constants.
TEST(ExecutableInfo, FindsTheVersionEveryProgramCarries)
{
    const QString self = QString::fromStdString(platform::executablePath().value());
    for (const QString &path : {self, builtFile("bin/zqnrelay"), builtFile("bin/zqnaddin-standin")}) {
        SCOPED_TRACE(path.toStdString());
        LoggerCapture log("ExecInfo");
        log4cplus::Logger::getInstance("ExecInfo").setLogLevel(log4cplus::TRACE_LOG_LEVEL);
        ExecutableInfo info(path);

        EXPECT_TRUE(info.isVersionRead());
        EXPECT_EQ(versionOf(info), "1.1.376.0");
        EXPECT_EQ(log.lines(), std::vector<std::string>{"TRACE GetFileVersion for file '" + path.toStdString()
                                                        + "' returned version 1.1.376.0."});
    }
}

// The platform library sits below the runtime that carries the record.
TEST(ExecutableInfo, ALibraryWithoutARecordHasNoVersion)
{
    LoggerCapture log("ExecInfo");
    ExecutableInfo info(builtFile("system/libzqnplatform.so"));
    EXPECT_TRUE(info.exists());
    EXPECT_FALSE(info.isVersionRead());
    EXPECT_EQ(versionOf(info), "0.0.0.0");
}

struct FileCase
{
    const char *name;
    QByteArray bytes;
    std::optional<std::string> version; // none: no version, and one ERROR line
};

TEST(ExecutableInfo, ReadsTheRecordOnlyFromItsSection)
{
    const QByteArray whole = elfFile({{".rodata", falseRecord}, {".zqnversion", version2345}});
    QByteArray damagedTable = whole;
    damagedTable.chop(1);
    const std::vector<FileCase> cases = {
        {"BehindAFalseRecord", whole, "2.3.4.5"},
        {"BehindAMebibyteOfData", elfFile({{".data", QByteArray(1 << 20, 'x')}, {".zqnversion", version2345}}),
         "2.3.4.5"},
        {"OnlyAFalseRecord", elfFile({{".rodata", falseRecord + QByteArray(100, '\0')}}), std::nullopt},
        {"SectionShorterThanARecord", elfFile({{".zqnversion", version2345.left(51)}}), std::nullopt},
        {"SectionWithoutTheSignature", elfFile({{".zqnversion", QByteArray(52, '\0')}}), std::nullopt},
        {"SectionTableCutShort", damagedTable, std::nullopt},
        {"NotAnElfFile", QByteArray(300, 'x') + version2345, std::nullopt},
    };
    for (const FileCase &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString path = writeFile(folder, c.bytes);
        LoggerCapture log("ExecInfo");
        ExecutableInfo info(path);

        EXPECT_TRUE(info.exists());
        EXPECT_EQ(info.isVersionRead(), c.version.has_value());
        EXPECT_EQ(versionOf(info), c.version.value_or("0.0.0.0"));
        const auto lines = log.lines();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string &line) { return line.rfind("ERROR", 0) == 0; }),
                  c.version ? 0 : 1);
    }
}

TEST(ExecutableInfo, AMissingFileIsQuiet)
{
    LoggerCapture log("ExecInfo");
    ExecutableInfo info(QStringLiteral("/nonexistent/zqn/twain_32.so"));
    EXPECT_FALSE(info.exists());
    EXPECT_FALSE(info.readVersion());
    EXPECT_TRUE(log.lines().empty());
    EXPECT_FALSE(ExecutableInfo().readVersion());
}

TEST(ExecutableInfo, ComparesVersionsNumerically)
{
    const auto version = [](std::uint16_t major, std::uint16_t minor, std::uint16_t build, std::uint16_t revision) {
        ExecutableInfo info;
        info.setMajor(major);
        info.setMinor(minor);
        info.setBuild(build);
        info.setRevision(revision);
        return info;
    };
    EXPECT_TRUE(ExecutableInfo::isVersionGreater(version(1, 1, 376, 0), version(1, 1, 375, 9)));
    EXPECT_FALSE(ExecutableInfo::isVersionGreater(version(1, 2, 0, 0), version(1, 10, 0, 0)));
    EXPECT_FALSE(ExecutableInfo::isVersionGreater(version(1, 1, 376, 0), version(1, 1, 376, 0)));
    EXPECT_TRUE(ExecutableInfo::isVersionGreater(version(2, 0, 0, 0), version(1, 65535, 65535, 65535)));
}

} // namespace
