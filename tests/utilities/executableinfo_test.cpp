#include "utilities/executableinfo.h"

#include "platform/fileversion.h"
#include "platform/knownfolders.h"
#include "support/loggercapture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace testing_support;
using quillmere::common::ExecutableInfo;

namespace {

void appendLittleEndian(QByteArray &bytes, std::uint32_t word)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes.append(static_cast<char>(word >> shift));
}

// A file with `before` filler bytes, then the first `recordBytes` bytes of a
// record of version 2.3.4.5, then some more filler.
QString writeFixture(const QTemporaryDir &folder, int before, int recordBytes)
{
    QByteArray record;
    appendLittleEndian(record, platform::FIXED_FILE_INFO_SIGNATURE);
    appendLittleEndian(record, platform::FIXED_FILE_INFO_STRUCTURE_VERSION);
    appendLittleEndian(record, 0x00020003);
    appendLittleEndian(record, 0x00040005);
    record.append(static_cast<int>(platform::FIXED_FILE_INFO_SIZE) - record.size(), '\0');
    const QString path = folder.filePath(QStringLiteral("fixture.bin"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(before, 'x') + record.left(recordBytes)
               + (recordBytes < record.size() ? QByteArray() : QByteArray(100, 'y')));
    return path;
}

std::string versionOf(const ExecutableInfo &info)
{
    return std::to_string(info.getMajor()) + "." + std::to_string(info.getMinor()) + "."
           + std::to_string(info.getBuild()) + "." + std::to_string(info.getRevision());
}

TEST(ExecutableInfo, FindsTheVersionEveryProgramCarries)
{
    LoggerCapture log("ExecInfo");
    log4cplus::Logger::getInstance("ExecInfo").setLogLevel(log4cplus::TRACE_LOG_LEVEL);
    const QString self = QString::fromStdString(platform::executablePath().value());
    ExecutableInfo info(self);

    EXPECT_TRUE(info.exists());
    EXPECT_TRUE(info.isVersionRead());
    EXPECT_EQ(versionOf(info), "1.1.376.0");
    EXPECT_EQ(log.lines(), std::vector<std::string>{"TRACE GetFileVersion for file '" + self.toStdString()
                                                    + "' returned version 1.1.376.0."});
}

TEST(ExecutableInfo, ReadsARecordWhereverItLies)
{
    // At the start, and across the border of the reader's 1 MiB chunks.
    for (int before : {0, (1 << 20) - 20, (1 << 20) - 1}) {
        QTemporaryDir folder;
        ExecutableInfo info(writeFixture(folder, before, platform::FIXED_FILE_INFO_SIZE));
        EXPECT_EQ(versionOf(info), "2.3.4.5") << before;
    }
}

TEST(ExecutableInfo, AFileWithoutAWholeRecordLogsOneErrorAndKeepsZeros)
{
    for (int recordBytes : {0, 8, static_cast<int>(platform::FIXED_FILE_INFO_SIZE) - 1}) {
        QTemporaryDir folder;
        const QString path = writeFixture(folder, 300, recordBytes);
        LoggerCapture log("ExecInfo");
        ExecutableInfo info(path);

        EXPECT_TRUE(info.exists());
        EXPECT_FALSE(info.isVersionRead());
        EXPECT_EQ(versionOf(info), "0.0.0.0");
        EXPECT_EQ(log.lines(),
                  std::vector<std::string>{"ERROR GetFileVersionInfoSize failed for file " + path.toStdString()});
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
