/*
 * Starts a separate program while its application data folder does not exist yet, and checks that
 * its first line still reaches the log file, so logging setup has to create the folders.
 */
#include "support/testcontext.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

using namespace testing_support;

namespace {

TEST(FirstRun, AProgramStartingOnAnEmptyApplicationDataFolderKeepsItsLog)
{
    TemporarySettings settings;
    settings.writeUser(QStringLiteral("EndPoint/Logging/file/enabled"), 1);
    ASSERT_FALSE(QFile::exists(settings.path("appdata")));

    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral(FIRST_RUN_PROGRAM), QStringList());
    ASSERT_TRUE(program.waitForFinished(30000));
    ASSERT_EQ(program.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(program.exitCode(), 0);

    QFile log(settings.path("appdata") + QStringLiteral("/Quillmere/ZQN-SCAN/Debug/zqnTest.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // The name is padded to 15 characters and the level to 5.
    EXPECT_TRUE(log.readAll().contains("firstRun        INFO  - first run line\n"));
}

} // namespace
