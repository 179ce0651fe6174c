// Temporary files as Windows names and makes them.
#include "platform/tempfiles.h"

#include "platform/lasterror.h"
#include "platform/windowserror.h"
#include "support/anotheruser.h"
#include "support/scopedenvironmentvariable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

TEST(TempFiles, ANameIsTheFolderThreeLettersOfThePrefixAndAHexNumber)
{
    QTemporaryDir folder;
    const std::string path = folder.path().toStdString();
    char name[260] = {};

    // A number given: the name only.
    EXPECT_EQ(GetTempFileNameA(path.c_str(), "IMAGE", 0x1AB, name), 0x1ABu);
    EXPECT_EQ(std::string(name), path + "/IMA1AB.TMP");
    EXPECT_TRUE(QDir(folder.path()).isEmpty());

    // Number 0: a file of its own each time, created empty.
    const UINT first = GetTempFileNameA((path + "/").c_str(), "IMG", 0, name);
    const std::string firstName = name;
    const UINT second = GetTempFileNameA(path.c_str(), "IMG", 0, name);
    EXPECT_NE(first, 0u);
    EXPECT_NE(second, first);
    EXPECT_EQ(firstName.rfind(path + "/IMG", 0), 0u) << firstName;
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 2);

    EXPECT_EQ(GetTempFileNameA((path + "/missing").c_str(), "IMG", 0, name), 0u);
    EXPECT_EQ(GetTempFileNameA(std::string(300, 'a').c_str(), "IMG", 7, name), 0u) << "no room for the name";
}

TEST(TempFiles, TheFolderComesFromTmpdirAndEndsInASlash)
{
    char folder[260] = {};
    setenv("TMPDIR", "/var/tmp", 1);
    EXPECT_EQ(GetTempPathA(sizeof folder, folder), 9u);
    EXPECT_EQ(std::string(folder), "/var/tmp/");
    EXPECT_EQ(GetTempPathA(5, folder), 10u) << "the size it needs";
    unsetenv("TMPDIR");
    EXPECT_EQ(GetTempPathA(sizeof folder, folder), 5u);
    EXPECT_EQ(std::string(folder), "/tmp/");
}

namespace {

QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

} // namespace

// A file of the host's own in the temporary folder: the name it is given, or
// the next free "<stem>-<n><extension>" when a file or a link has that name;
// never a name with a folder in it.
TEST(TempFiles, AFileOfOnesOwnTakesTheNextFreeNameAndNeverFollowsALink)
{
    QTemporaryDir folder;
    QTemporaryDir elsewhere;
    const testing_support::ScopedEnvironmentVariable temporaryFolder("TMPDIR", folder.path());
    const QString target = elsewhere.filePath("target.bmp");
    ASSERT_TRUE(writeText(target, "target"));
    ASSERT_TRUE(QFile::link(target, folder.filePath("page.bmp")));

    const auto first = platform::createTemporaryFile("page.bmp");
    ASSERT_TRUE(first);
    EXPECT_EQ(QString::fromStdString(*first), folder.filePath("page-1.bmp"));
    EXPECT_EQ(QFileInfo(folder.filePath("page-1.bmp")).size(), 0);
    EXPECT_EQ(QFileInfo(folder.filePath("page-1.bmp")).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    EXPECT_EQ(platform::createTemporaryFile("page.bmp").value_or(""), folder.filePath("page-2.bmp").toStdString());
    EXPECT_EQ(platform::createTemporaryFile("noextension").value_or(""), folder.filePath("noextension").toStdString());
    EXPECT_EQ(contentsOf(target), "target");

    for (const char *name : {"", ".", "..", "../page.bmp", "a/b"})
        EXPECT_FALSE(platform::createTemporaryFile(name)) << name;
}

// Writing a file of one's own: a missing one is made, one's own plain file is
// emptied first; a link, a file with a second name, or a pipe is never opened
// for writing, so nothing it leads to is touched.
TEST(TempFiles, OnlyAPlainFileOfOnesOwnIsOpenedForWriting)
{
    QTemporaryDir folder;
    const QString linked = folder.filePath("linked");
    const QString named = folder.filePath("named twice");
    ASSERT_TRUE(writeText(linked, "linked"));
    ASSERT_TRUE(writeText(named, "named twice"));
    ASSERT_TRUE(QFile::link(linked, folder.filePath("link")));
    ASSERT_EQ(::link(named.toUtf8().constData(), folder.filePath("second name").toUtf8().constData()), 0);
    ASSERT_EQ(mkfifo(folder.filePath("pipe").toUtf8().constData(), 0600), 0);
    for (const char *name : {"link", "second name", "pipe"}) {
        EXPECT_EQ(platform::openOwnFileForWriting(folder.filePath(name).toStdString()), -1) << name;
        EXPECT_EQ(platform::getLastError(), platform::ERROR_ACCESS_DENIED) << name;
    }
    EXPECT_EQ(contentsOf(linked), "linked");
    EXPECT_EQ(contentsOf(named), "named twice");

    const QString own = folder.filePath("own");
    ASSERT_TRUE(writeText(own, "a longer text than follows"));
    for (const QString &path : {own, folder.filePath("missing")}) {
        const int descriptor = platform::openOwnFileForWriting(path.toStdString());
        ASSERT_GE(descriptor, 0) << path.toStdString();
        EXPECT_EQ(::write(descriptor, "page", 4), 4);
        ::close(descriptor);
        EXPECT_EQ(contentsOf(path), "page");
    }
}

// Reading a file: a plain one opens at once, also through a link, with reads
// that wait as usual; a pipe without a writer, a folder or a device is refused
// at once instead of holding the reader or feeding it what is no file.
TEST(TempFiles, OnlyAPlainFileIsOpenedForReading)
{
    QTemporaryDir folder;
    ASSERT_EQ(mkfifo(folder.filePath("pipe").toUtf8().constData(), 0600), 0);
    ASSERT_TRUE(QDir(folder.path()).mkdir("folder"));
    for (const QString &path : {folder.filePath("pipe"), folder.filePath("folder"), QString("/dev/null")}) {
        EXPECT_EQ(platform::openPlainFileForReading(path.toStdString()), -1) << path.toStdString();
        EXPECT_EQ(platform::getLastError(), platform::ERROR_ACCESS_DENIED) << path.toStdString();
    }
    EXPECT_EQ(platform::openPlainFileForReading(folder.filePath("missing").toStdString()), -1);
    EXPECT_EQ(platform::getLastError(), platform::ERROR_FILE_NOT_FOUND);

    ASSERT_TRUE(writeText(folder.filePath("plain"), "page"));
    ASSERT_TRUE(QFile::link(folder.filePath("plain"), folder.filePath("link")));
    for (const char *name : {"plain", "link"}) {
        const int descriptor = platform::openPlainFileForReading(folder.filePath(name).toStdString());
        ASSERT_GE(descriptor, 0) << name;
        EXPECT_EQ(fcntl(descriptor, F_GETFL) & O_NONBLOCK, 0) << name;
        char bytes[8] = {};
        EXPECT_EQ(::read(descriptor, bytes, sizeof bytes), 4) << name;
        EXPECT_EQ(std::string(bytes), "page") << name;
        ::close(descriptor);
    }
}

// In a temporary folder that every user writes to, a file that another user
// made under the name the host wants is never the host's: a new file of its
// own takes the next free name, and the other's file is not opened for
// writing (root could, were it not checked), so it stays as it was.
TEST(TempFiles, AnotherUsersFileIsNeitherTakenNorWritten)
{
    if (!testing_support::canActAsAnotherUser())
        GTEST_SKIP() << "only root can act as another user";
    QTemporaryDir folder;
    ASSERT_EQ(::chmod(folder.path().toUtf8().constData(), 01777), 0);
    const testing_support::ScopedEnvironmentVariable temporaryFolder("TMPDIR", folder.path());
    const QString theirs = folder.filePath("page.bmp");
    {
        const testing_support::ActingAsAnotherUser other;
        ASSERT_TRUE(writeText(theirs, "theirs"));
    }
    ASSERT_NE(QFileInfo(theirs).ownerId(), ::geteuid());

    EXPECT_EQ(platform::createTemporaryFile("page.bmp").value_or(""), folder.filePath("page-1.bmp").toStdString());
    EXPECT_EQ(platform::openOwnFileForWriting(theirs.toStdString()), -1);
    EXPECT_EQ(platform::getLastError(), platform::ERROR_ACCESS_DENIED);
    EXPECT_EQ(contentsOf(theirs), "theirs");
}
