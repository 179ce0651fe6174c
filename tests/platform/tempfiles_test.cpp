// Temporary files as Windows names and makes them.
#include "platform/tempfiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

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
