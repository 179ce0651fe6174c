/*
 * Checks how version numbers are read from ELF files and compared. Small files built in memory
 * cover the section lookup and its failures, and the programs of the build itself cover the real
 * case. The version is read while the object is constructed, so the log capture has to exist
 * before it.
 */
#include "utilities/executableinfo.h"

#include "platform/fileversion.h"
#include "platform/knownfolders.h"
#include "support/elffixture.h"
#include "support/loggercapture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>

using namespace testing_support;
using quillmere::common::ExecutableInfo;

namespace {

// Each half of the two words is one part of the version, the high half first, which gives 2.3.4.5.
const QByteArray version2345 = versionRecord(0x00020003, 0x00040005);
// What an unoptimised build leaves in its read-only data: the reader's own
// signature and structure-version constants, then the record size (52) as eight
// bytes. Read as a record, it says 0.52.0.0.
const QByteArray falseRecord = versionRecord(52, 0).left(16);

// The file lives in the caller's folder and goes with it. QFile closes on return, so the bytes are
// written out before anyone reads the path.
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

// Needs ZQN_BUILD_DIR in the environment. Without it the path would start at the root directory
// and the file would not be found.
QString builtFile(const char *relativePath)
{
    return qEnvironmentVariable("ZQN_BUILD_DIR") + QLatin1Char('/') + QLatin1String(relativePath);
}

// In Debug and release builds alike: an unoptimised build holds false records
// (see falseRecord) in every file that includes the reader's constants. The
// relay compares the versions of the DSM and the virtual data source when it
// copies them into a session.
TEST(ExecutableInfo, FindsTheVersionEveryProgramCarries)
{
    const QString self = QString::fromStdString(platform::executablePath().value());
    for (const QString &path : {self, builtFile("bin/zqnrelay"), builtFile("bin/zqnaddin-standin"),
                                builtFile("system/twain_32.so"), builtFile("bin/zqnvirtualsource.ds")}) {
        SCOPED_TRACE(path.toStdString());
        LoggerCapture log("ExecInfo");
        // The expected line has TRACE level and would not be logged under a higher threshold.
        log4cplus::Logger::getInstance("ExecInfo").setLogLevel(log4cplus::TRACE_LOG_LEVEL);
        ExecutableInfo info(path);

        EXPECT_TRUE(info.isVersionRead());
        // The number is written out, so it has to change together with the version that the build
        // records.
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

// The contents of one file and the version expected from it.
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
    // Removing a single byte at the end is enough to leave the section table incomplete, although
    // the record itself is still whole.
    damagedTable.chop(1);
    // The false record must neither hide the real one nor count in its place. The short section
    // has 51 bytes, one less than a record, and the last case has a valid record but no ELF
    // structure leading to it.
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
        // Counts only lines that begin with ERROR, so lines of other levels do not matter. A
        // failed read must log exactly one.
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
    // Asking again after construction still fails without a log line: a missing file is an
    // ordinary answer, unlike a damaged one.
    EXPECT_FALSE(info.readVersion());
    EXPECT_TRUE(log.lines().empty());
    // An object without a path must also answer false.
    EXPECT_FALSE(ExecutableInfo().readVersion());
}

TEST(ExecutableInfo, ComparesVersionsNumerically)
{
    // Sets the four parts by hand, so that the comparison is tested without a file.
    const auto version = [](std::uint16_t major, std::uint16_t minor, std::uint16_t build, std::uint16_t revision) {
        ExecutableInfo info;
        info.setMajor(major);
        info.setMinor(minor);
        info.setBuild(build);
        info.setRevision(revision);
        return info;
    };
    // The first part that differs decides: 376 against 375 settles it, although 0 is below 9.
    EXPECT_TRUE(ExecutableInfo::isVersionGreater(version(1, 1, 376, 0), version(1, 1, 375, 9)));
    // Compared as text, "2" would come after "10"; as numbers, 2 is smaller.
    EXPECT_FALSE(ExecutableInfo::isVersionGreater(version(1, 2, 0, 0), version(1, 10, 0, 0)));
    EXPECT_FALSE(ExecutableInfo::isVersionGreater(version(1, 1, 376, 0), version(1, 1, 376, 0)));
    // The lower parts are at the 16-bit maximum and still must not outweigh the major number.
    EXPECT_TRUE(ExecutableInfo::isVersionGreater(version(2, 0, 0, 0), version(1, 65535, 65535, 65535)));
}

} // namespace
