// The language resources of a file and the version of Windows, as the relay
// asks for them when it fills a session's Windows directory.
#include "platform/filemuipath.h"
#include "platform/windowsversion.h"
#include "support/scopedenvironmentvariable.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdlib>
#include <optional>

namespace {

void writeFile(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

// Only folders named as languages that hold the file's resources count, in
// the order of their names, whatever their length.
TEST(FileMuiPaths, ListsTheLanguagesThatHoldTheFilesResources)
{
    const QTemporaryDir folder;
    const std::string root = folder.path().toStdString();
    writeFile(folder.filePath(QStringLiteral("sr-Latn-RS/twain_32.so.mui")));
    writeFile(folder.filePath(QStringLiteral("en-US/twain_32.so.mui")));
    writeFile(folder.filePath(QStringLiteral("de-DE/other.so.mui")));
    writeFile(folder.filePath(QStringLiteral("twain_32/twain_32.so.mui")));
    writeFile(folder.filePath(QStringLiteral("fr-FR")));
    writeFile(folder.filePath(QStringLiteral("x-y/twain_32.so.mui")));
    writeFile(folder.filePath(QStringLiteral("en-/twain_32.so.mui")));
    QDir(folder.path()).mkpath(QStringLiteral("it-IT/twain_32.so.mui"));

    const std::vector<platform::LanguageFile> files = platform::fileMuiPaths(root + "/twain_32.so");
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].language, "en-US");
    EXPECT_EQ(files[0].path, root + "/en-US/twain_32.so.mui");
    EXPECT_EQ(files[1].language, "sr-Latn-RS");
    EXPECT_EQ(files[1].path, root + "/sr-Latn-RS/twain_32.so.mui");

    EXPECT_TRUE(platform::fileMuiPaths(root + "/missing/twain_32.so").empty());
}

struct VersionCase
{
    const char *value;
    std::optional<platform::WindowsVersion> version;
};

TEST(WindowsVersion, IsTheOneTheMachineStandsFor)
{
    const VersionCase cases[] = {{nullptr, platform::WindowsVersion{10, 0}},
                                 {"", platform::WindowsVersion{10, 0}},
                                 {"5.2", platform::WindowsVersion{5, 2}},
                                 {"6.1", platform::WindowsVersion{6, 1}},
                                 {"5", std::nullopt},
                                 {"5.2.3790", std::nullopt},
                                 {"5.", std::nullopt},
                                 {".2", std::nullopt},
                                 {"server 2003", std::nullopt}};
    // Whatever the cases leave, the variable is as it was once they are done.
    const testing_support::ScopedEnvironmentVariable restored("ZQN_WINDOWS_VERSION", QString());
    for (const VersionCase &c : cases) {
        if (c.value)
            setenv("ZQN_WINDOWS_VERSION", c.value, 1);
        else
            unsetenv("ZQN_WINDOWS_VERSION");
        const std::optional<platform::WindowsVersion> version = platform::windowsVersion();
        ASSERT_EQ(version.has_value(), c.version.has_value()) << (c.value ? c.value : "unset");
        if (version) {
            EXPECT_EQ(version->major, c.version->major);
            EXPECT_EQ(version->minor, c.version->minor);
        }
    }
}

} // namespace
