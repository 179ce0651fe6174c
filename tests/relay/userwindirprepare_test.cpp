// The session's Windows directory as the relay fills it at start: folders,
// the ten copies of the virtual data source, the DSM and its texts, what a
// second start replaces and keeps, and what a folder or a copy that cannot be
// written leaves behind.
#include "helpers/userwindirprepare.h"

#include "platform/fileversion.h"
#include "support/anotheruser.h"
#include "support/elffixture.h"
#include "support/filesizelimit.h"
#include "support/loggercapture.h"
#include "support/scopedenvironmentvariable.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <log4cplus/logger.h>

#include <algorithm>
#include <string>

using namespace testing_support;

namespace {

const QString DataSourceName = QStringLiteral("zqnvirtualsource.ds");

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// An installation folder with the data source, a system Windows directory with
// the DSM, and a session's own Windows directory that does not exist yet. Its
// parent's name begins with "windows", and the directory itself is called
// "WINDOWS", as a terminal server names them.
class UserWindowsDirectory : public ::testing::Test
{
protected:
    UserWindowsDirectory()
        : m_system(m_root.filePath(QStringLiteral("system")))
        , m_user(m_root.filePath(QStringLiteral("windowsuser/WINDOWS")))
        , m_systemVariable("ZQN_SYSTEM_WINDOWS_DIR", m_system)
        , m_userVariable("ZQN_WINDOWS_DIR", m_user)
    {
        log4cplus::Logger::getInstance("WDirPrep").setLogLevel(log4cplus::TRACE_LOG_LEVEL);
        QDir(m_root.path()).mkpath(QStringLiteral("windowsuser"));
        writeFile(installed(), versionedFile(1, 1, 376, 0));
        writeFile(m_system + QStringLiteral("/twain_32.so"), versionedFile(2, 5, 1, 0));
    }

    QString installed() const { return m_root.filePath(QStringLiteral("install/")) + DataSourceName; }
    QString copy(int n) const { return m_user + QStringLiteral("/twain_32/zqnDs/zqnDS_%1.ds").arg(n); }
    QString dsmCopy() const { return m_user + QStringLiteral("/twain_32.so"); }

    void prepare() const
    {
        UserWinDirPrepare(DataSourceName, m_root.filePath(QStringLiteral("install/"))).prepare();
    }

    // The copies n = 1 to 10 that hold these bytes.
    int copiesOf(const QByteArray &bytes) const
    {
        int count = 0;
        for (int n = 1; n <= 10; ++n)
            count += readFile(copy(n)) == bytes ? 1 : 0;
        return count;
    }

    QTemporaryDir m_root;
    QString m_system;
    QString m_user;
    ScopedEnvironmentVariable m_systemVariable;
    ScopedEnvironmentVariable m_userVariable;
};

long countStartingWith(const std::vector<std::string> &lines, const std::string &start)
{
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string &line) { return line.rfind(start, 0) == 0; });
}

} // namespace

TEST_F(UserWindowsDirectory, ASessionOnTheSystemWindowsDirectoryGetsNothing)
{
    const ScopedEnvironmentVariable shared("ZQN_WINDOWS_DIR", m_system + QLatin1Char('/'));
    LoggerCapture log("WDirPrep");
    prepare();
    EXPECT_EQ(QDir(m_system).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"twain_32.so"});
    EXPECT_EQ(log.lines(), std::vector<std::string>{"TRACE There is only a shared windows direcotry."});
}

TEST_F(UserWindowsDirectory, AnEmptyDirectoryGetsItsFoldersTenCopiesAndTheDsm)
{
    LoggerCapture log("WDirPrep");
    prepare();

    EXPECT_EQ(copiesOf(readFile(installed())), 10);
    EXPECT_EQ(QDir(m_user + QStringLiteral("/twain_32/zqnDs")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(),
              10);
    EXPECT_EQ(readFile(dsmCopy()), readFile(m_system + QStringLiteral("/twain_32.so")));
    // The DSM's other files are not in the system directory, so nothing else is.
    EXPECT_EQ(QDir(m_user).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              (QStringList{"twain_32", "twain_32.so"}));
    EXPECT_EQ(QDir(m_root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              (QStringList{"install", "system", "windowsuser"}));

    const std::vector<std::string> lines = log.lines();
    EXPECT_EQ(lines.front(), "TRACE User has his own private (" + m_user.toStdString() + ") windows directory.");
    EXPECT_EQ(countStartingWith(lines, "DEBUG Creating directory "), 3);
    EXPECT_EQ(log.count("DEBUG Copied file " + installed().toStdString() + " to file " + copy(10).toStdString()
                        + " sucessfully!"),
              1);
    EXPECT_EQ(countStartingWith(lines, "DEBUG Copied file "), 11);
    EXPECT_EQ(log.count("DEBUG Preparing virtual datasources in User Windows direcotry!"), 1);
    EXPECT_EQ(log.count("DEBUG Preparing twain_32 datasource manager in User Windows direcotry!"), 1);
    EXPECT_EQ(countStartingWith(lines, "FATAL") + countStartingWith(lines, "WARN"), 0);
}

TEST_F(UserWindowsDirectory, ASecondStartWithEverythingCurrentWritesNothing)
{
    prepare();
    LoggerCapture log("WDirPrep");
    prepare();
    EXPECT_EQ(countStartingWith(log.lines(), "DEBUG Copied file "), 0);
    EXPECT_EQ(countStartingWith(log.lines(), "DEBUG Creating directory "), 0);
    EXPECT_EQ(copiesOf(readFile(installed())), 10);
}

struct VersionCase
{
    const char *name;
    QByteArray source;
    QByteArray copyInPlace;
    bool replaced;
};

// Copy 3 and the DSM's copy are in place from an earlier start; the other
// nine copies are missing and made whatever the versions.
TEST_F(UserWindowsDirectory, ACopyInPlaceIsReplacedOnlyByAStrictlyNewerVersion)
{
    const QByteArray withoutVersion("a library without a version record");
    const std::vector<VersionCase> cases = {
        {"Older", versionedFile(1, 1, 376, 0), versionedFile(1, 1, 375, 0), true},
        {"OlderInTheRevision", versionedFile(1, 1, 376, 1), versionedFile(1, 1, 376, 0), true},
        {"Equal", versionedFile(1, 1, 376, 0), versionedFile(1, 1, 376, 0) + "rebuilt", false},
        {"Newer", versionedFile(1, 1, 376, 0), versionedFile(1, 2, 0, 0), false},
        {"NewerThoughShorterInText", versionedFile(1, 2, 0, 0), versionedFile(1, 10, 0, 0), false},
        {"InPlaceWithoutVersion", versionedFile(1, 1, 376, 0), withoutVersion, true},
        {"SourceWithoutVersion", withoutVersion, versionedFile(1, 1, 375, 0), false},
    };
    for (const VersionCase &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(m_user).removeRecursively();
        writeFile(installed(), c.source);
        writeFile(m_system + QStringLiteral("/twain_32.so"), c.source);
        writeFile(copy(3), c.copyInPlace);
        writeFile(dsmCopy(), c.copyInPlace);

        prepare();

        const QByteArray expected = c.replaced ? c.source : c.copyInPlace;
        EXPECT_EQ(readFile(copy(3)), expected);
        EXPECT_EQ(readFile(dsmCopy()), expected);
        EXPECT_EQ(copiesOf(c.source), c.replaced ? 10 : 9);
    }
}

TEST_F(UserWindowsDirectory, WithoutADsmInTheSystemDirectoryTheCopiesAreStillMade)
{
    QFile::remove(m_system + QStringLiteral("/twain_32.so"));
    LoggerCapture log("WDirPrep");
    const UserWinDirPrepare preparation(DataSourceName, m_root.filePath(QStringLiteral("install/")));
    EXPECT_FALSE(preparation.isTwainDsmPresent());
    preparation.prepare();

    EXPECT_EQ(copiesOf(readFile(installed())), 10);
    EXPECT_FALSE(QFileInfo::exists(dsmCopy()));
    EXPECT_EQ(log.count("WARN Cannot find twain_32.dll in the Windows directory. Maybe twain is not working correct!"),
              1);
}

// The new copy never takes the old one's place before it is whole: a copy
// that fails leaves the old one, and no piece of the new one beside it.
TEST_F(UserWindowsDirectory, AnOutdatedCopyThatCannotBeReplacedStaysAsItWas)
{
    const QByteArray large = elfFile({{".data", QByteArray(1 << 20, 'x')},
                                      {FIXED_FILE_INFO_SECTION, versionRecord(0x00010001, 0x01780000)}});
    writeFile(installed(), large);
    const QByteArray old = versionedFile(1, 1, 375, 0);
    writeFile(copy(3), old);
    LoggerCapture log("WDirPrep");
    {
        const FileSizeLimit limit(64 * 1024);
        prepare();
    }
    EXPECT_EQ(readFile(copy(3)), old);
    EXPECT_EQ(QDir(m_user + QStringLiteral("/twain_32/zqnDs")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{"zqnDS_3.ds"});
    EXPECT_EQ(log.count("FATAL Copying file " + installed().toStdString() + " to file " + copy(3).toStdString()
                        + " failed!"),
              1);
    EXPECT_EQ(countStartingWith(log.lines(), "FATAL Copying file "), 10);
    // The DSM is small enough to be copied under the limit.
    EXPECT_EQ(readFile(dsmCopy()), readFile(m_system + QStringLiteral("/twain_32.so")));
}

TEST_F(UserWindowsDirectory, AFileWhereTheSourceFolderBelongsFailsTheCopiesButNotTheDsm)
{
    writeFile(m_user + QStringLiteral("/twain_32/zqnDs"), "not a folder");
    LoggerCapture log("WDirPrep");
    prepare();

    EXPECT_EQ(log.count("FATAL Creating directory:zqnDs in directory " + m_user.toStdString() + "/twain_32 failed!"),
              1);
    EXPECT_EQ(countStartingWith(log.lines(), "FATAL Copying file "), 10);
    EXPECT_EQ(readFile(dsmCopy()), readFile(m_system + QStringLiteral("/twain_32.so")));
}

// The texts of every language the system has, each in a folder of its own;
// a text in place is never replaced.
TEST_F(UserWindowsDirectory, TheDsmsTextsOfEveryLanguageAreCopiedOnce)
{
    writeFile(m_system + QStringLiteral("/en-US/twain_32.so.mui"), "english");
    writeFile(m_system + QStringLiteral("/sr-Latn-RS/twain_32.so.mui"), "serbian");
    writeFile(m_user + QStringLiteral("/en-US/twain_32.so.mui"), "english in place");
    LoggerCapture log("WDirPrep");
    prepare();

    EXPECT_EQ(readFile(m_user + QStringLiteral("/en-US/twain_32.so.mui")), "english in place");
    EXPECT_EQ(readFile(m_user + QStringLiteral("/sr-Latn-RS/twain_32.so.mui")), "serbian");
    EXPECT_EQ(log.count("DEBUG Creating directory " + m_user.toStdString() + "/sr-Latn-RS"), 1);
    EXPECT_EQ(countStartingWith(log.lines(), "FATAL"), 0);
}

// On Windows Server 2003 the session's DSM is the installation's own, whatever
// the versions; without it the copy in place stays.
TEST_F(UserWindowsDirectory, OnServer2003TheDsmIsTheInstallationsFix)
{
    const ScopedEnvironmentVariable server2003("ZQN_WINDOWS_VERSION", QStringLiteral("5.2"));
    const QString fixFile = m_root.filePath(QStringLiteral("install/tdsm2003.fix"));
    const QByteArray fix = versionedFile(1, 0, 0, 0);
    writeFile(fixFile, fix);
    prepare();
    EXPECT_EQ(readFile(dsmCopy()), fix) << "made";
    writeFile(dsmCopy(), versionedFile(9, 0, 0, 0));
    prepare();
    EXPECT_EQ(readFile(dsmCopy()), fix) << "replaced though newer";

    QFile::remove(fixFile);
    LoggerCapture log("WDirPrep");
    prepare();
    EXPECT_EQ(readFile(dsmCopy()), fix);
    EXPECT_EQ(
        log.count("FATAL Copying file " + fixFile.toStdString() + " to file " + dsmCopy().toStdString() + " failed!"),
        1);
}

struct ReadOnlyCase
{
    const char *name;
    QFileDevice::Permissions folders;
    QFileDevice::Permissions copies;
};

// An outdated copy that cannot be taken away, as it is read-only or its folder
// is, stays and says so.
TEST_F(UserWindowsDirectory, AnOutdatedCopyThatCannotBeRemovedStaysAndSaysSo)
{
    const QFileDevice::Permissions anyone = QFileDevice::Permissions(0x7777);
    const QFileDevice::Permissions readOnly =
        QFileDevice::ReadOwner | QFileDevice::ReadUser | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    const ReadOnlyCase cases[] = {
        {"ReadOnlyFolder",
         readOnly | QFileDevice::ExeOwner | QFileDevice::ExeUser | QFileDevice::ExeGroup | QFileDevice::ExeOther,
         anyone},
        {"ReadOnlyCopies", anyone, readOnly}};
    for (const ReadOnlyCase &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(m_user).removeRecursively();
        writeFile(installed(), versionedFile(1, 1, 375, 0));
        writeFile(m_system + QStringLiteral("/twain_32.so"), versionedFile(2, 5, 0, 0));
        prepare();
        const QByteArray oldSource = readFile(installed());
        const QByteArray oldDsm = readFile(dsmCopy());
        writeFile(installed(), versionedFile(1, 1, 376, 0));
        writeFile(m_system + QStringLiteral("/twain_32.so"), versionedFile(2, 5, 1, 0));
        // Anyone reaches the folders; only the permissions of the case keep a copy.
        for (const QString &folder :
             {m_root.path(), m_root.filePath(QStringLiteral("windowsuser")), m_user,
              m_user + QStringLiteral("/twain_32"), m_system, m_root.filePath(QStringLiteral("install"))})
            QFile::setPermissions(folder, anyone);
        for (const QString &folder : {m_user, m_user + QStringLiteral("/twain_32/zqnDs")})
            QFile::setPermissions(folder, c.folders);
        for (int n = 1; n <= 10; ++n)
            QFile::setPermissions(copy(n), c.copies);
        QFile::setPermissions(dsmCopy(), c.copies);

        LoggerCapture log("WDirPrep");
        {
            const ActingAsAnotherUser notRoot;
            prepare();
        }
        for (const QString &folder : {m_user, m_user + QStringLiteral("/twain_32/zqnDs")})
            QFile::setPermissions(folder, anyone);

        EXPECT_EQ(copiesOf(oldSource), 10);
        EXPECT_EQ(readFile(dsmCopy()), oldDsm);
        for (const char *name : {"zqnDS_1.ds", "zqnDS_10.ds", "twain_32.so"})
            EXPECT_EQ(log.count(std::string("FATAL Cannot update outdated virtual data source '") + name
                                + "', because removing the old file failed!"),
                      1)
                << name;
        EXPECT_EQ(countStartingWith(log.lines(), "FATAL Cannot update outdated virtual data source '"), 11);
        EXPECT_EQ(countStartingWith(log.lines(), "FATAL Copying file "), 0);
    }
}
