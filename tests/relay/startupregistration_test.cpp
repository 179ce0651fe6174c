/*
 * Runs StartupRegistration against an INI file in a temporary folder and checks the
 * comma-separated program list it leaves there. A starting value is stored, one entry is
 * registered or unregistered, and the whole list is read back as text. Each step in the table test
 * opens the file anew, so one step's result reaches the next only through the file. The last two
 * tests cover calls that must return false and leave nothing to read.
 */
#include "helpers/startupregistration.h"

#include <QFile>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class StartupRegistrationTest : public ::testing::Test
{
protected:
    QString file() const { return m_folder.filePath(QStringLiteral("registry.ini")); }
    StartupRegistration registration() const { return StartupRegistration(file()); }

    // As text, as the programs write it, or as a list, as a value written by
    // hand without quotes reads.
    void store(const QVariant &value) const
    {
        // The temporary QSettings writes its value out when it is destroyed at the end of this
        // statement, so the file is complete before a registration reads it.
        QSettings(file(), QSettings::IniFormat)
            .setValue(QStringLiteral("SYSTEM/CurrentControlSet/Control/"
                                     "Terminal Server/Wds/rdpwd/StartupPrograms"),
                      value);
    }

    QTemporaryDir m_folder;
};

} // namespace

TEST_F(StartupRegistrationTest, RegisterAndUnregisterEditTheList)
{
    struct Case
    {
        const char *name;
        QVariant before;
        bool registering;
        QString entry;
        QString after;
    };
    // Registering an entry already present keeps the text as it stands, blanks and case included.
    // Removal compares the whole file name: zqnrelay.exe goes from both C:\A and C:\B, but
    // myzqnrelay.exe stays although it ends alike.
    const Case cases[] = {
        {"empty list", "", true, "C:\\ZQN\\zqnrelay.exe", "C:\\ZQN\\zqnrelay.exe"},
        {"one other program", "rdpclip", true, "C:\\ZQN\\zqnrelay.exe", "rdpclip,C:\\ZQN\\zqnrelay.exe"},
        {"already there in other case and blanks", "rdpclip, c:\\zqn\\ZQNRELAY.EXE ", true, "C:\\ZQN\\zqnrelay.exe",
         "rdpclip, c:\\zqn\\ZQNRELAY.EXE "},
        {"trimmed, case-folded removal", "rdpclip, C:\\Program Files\\X\\ZQNRELAY.EXE ", false, "zqnrelay.exe",
         "rdpclip"},
        {"every folder removed", "rdpclip,C:\\A\\zqnrelay.exe,C:\\B\\zqnrelay.exe", false, "zqnrelay.exe", "rdpclip"},
        {"leading entry removed", "C:\\A\\zqnrelay.exe,rdpclip", false, "zqnrelay.exe", "rdpclip"},
        {"another program that ends alike stays", "C:\\A\\myzqnrelay.exe", false, "zqnrelay.exe",
         "C:\\A\\myzqnrelay.exe"},
        {"list written by hand, registered", QStringList{"rdpclip", "otherprog"}, true, "C:\\ZQN\\zqnrelay.exe",
         "rdpclip,otherprog,C:\\ZQN\\zqnrelay.exe"},
        {"list written by hand, removed", QStringList{"rdpclip", "C:\\A\\zqnrelay.exe", "otherprog"}, false,
         "zqnrelay.exe", "rdpclip,otherprog"},
        {"list written by hand, already there", QStringList{"rdpclip", "C:\\ZQN\\zqnrelay.exe"}, true,
         "C:\\ZQN\\zqnrelay.exe", "rdpclip,C:\\ZQN\\zqnrelay.exe"},
    };
    for (const Case &c : cases) {
        store(c.before);
        // Success is also expected when there is nothing to change, as with an entry already
        // listed or a name that matches none.
        const bool ok =
            c.registering ? registration().registerStartup(c.entry) : registration().unregisterStartup(c.entry, true);
        EXPECT_TRUE(ok) << c.name;
        EXPECT_EQ(registration().readStartupPrograms(), c.after) << c.name;
    }
}

TEST_F(StartupRegistrationTest, AFailedWriteIsReportedAsFailure)
{
    // A file where the hive's folder should be: no write can succeed, whatever
    // the rights of the user running the test.
    QFile blocker(m_folder.filePath(QStringLiteral("hive")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    const StartupRegistration unwritable(blocker.fileName() + QStringLiteral("/registry.ini"));
    EXPECT_FALSE(unwritable.registerStartup(QStringLiteral("C:\\ZQN\\zqnrelay.exe")));
    EXPECT_EQ(unwritable.readStartupPrograms(), QString());
}

TEST_F(StartupRegistrationTest, APathWithTheSeparatorIsRefused)
{
    // The comma separates entries, so this path would read back as two programs, C:\a and
    // b\zqnrelay.exe.
    EXPECT_FALSE(registration().registerStartup(QStringLiteral("C:\\a,b\\zqnrelay.exe")));
    EXPECT_EQ(registration().readStartupPrograms(), QString());
}
