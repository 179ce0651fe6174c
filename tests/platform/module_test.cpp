/*
 * Checks loading libraries under their Windows names and finding the system and Windows folders.
 * The folders come from environment variables, which ScopedFolder sets for one scope, and the
 * bare-name search of LoadLibraryW() uses those same folders. A small test module that answers 42
 * shows that the right library was loaded.
 */
#include "platform/lasterror.h"
#include "platform/module.h"
#include "platform/systemfolders.h"
#include "platform/textcodec.h"
#include "platform/windowserror.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

const std::string moduleFolder = ZQN_TEST_MODULE_DIR;

// Points one folder variable somewhere else for one test.
class ScopedFolder
{
public:
    ScopedFolder(const char *name, const std::string &value)
        : m_name(name)
    {
        setenv(name, value.c_str(), 1);
    }
    ~ScopedFolder() { unsetenv(m_name); }

private:
    // Only the pointer is kept, so the name must outlive the object, as string literals do.
    const char *m_name;
};

using AnswerFunction = int (*)();

int answerOf(HMODULE module)
{
    const auto answer = reinterpret_cast<AnswerFunction>(GetProcAddress(module, "zqnTestModuleAnswer"));
    // -1 marks a module without the function, which no test expects.
    return answer ? answer() : -1;
}

TEST(Module, WindowsNameOfALibraryLoadsItsLinuxFile)
{
    // The name ends in .DLL, while the file found, and reported by GetModuleFileNameW() below,
    // ends in .so.
    const std::u16string path = platform::utf16FromUtf8(moduleFolder + "/zqntestmodule.DLL");
    HMODULE module = LoadLibraryW(path.c_str());
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(answerOf(module), 42);

    platform::setLastError(0);
    EXPECT_EQ(GetProcAddress(module, "noSuchFunction"), nullptr);
    EXPECT_EQ(platform::getLastError(), platform::ERROR_PROC_NOT_FOUND);

    WCHAR name[260] = {};
    const DWORD length = GetModuleFileNameW(module, name, 260);
    EXPECT_EQ(platform::utf8FromUtf16(name), moduleFolder + "/zqntestmodule.so");
    EXPECT_EQ(length, std::char_traits<char16_t>::length(name));

    WCHAR shortName[5] = {};
    EXPECT_EQ(GetModuleFileNameW(module, shortName, 5), 5u) << "a cut-short name returns the buffer's size";
    EXPECT_EQ(platform::getLastError(), platform::ERROR_INSUFFICIENT_BUFFER);
    // Five units hold four characters and the NUL. The requested path can stand in for the real
    // one here, as the two differ only in the extension.
    EXPECT_EQ(std::u16string(shortName), path.substr(0, 4));
    EXPECT_EQ(FreeLibrary(module), TRUE);
}

TEST(Module, BareNameIsFoundInTheSystemOrWindowsDirectoryOnly)
{
    EXPECT_EQ(LoadLibraryW(u"zqntestmodule.dll"), nullptr) << "not on the loader's own search path";
    EXPECT_EQ(platform::getLastError(), platform::ERROR_MOD_NOT_FOUND);
    for (const char *variable : {"ZQN_SYSTEM_DIR", "ZQN_WINDOWS_DIR"}) {
        // Unset again at the end of each pass, so each folder is shown to be enough without the
        // other.
        ScopedFolder folder(variable, moduleFolder);
        HMODULE module = LoadLibraryW(u"zqntestmodule.dll");
        ASSERT_NE(module, nullptr) << variable;
        EXPECT_EQ(answerOf(module), 42);
        FreeLibrary(module);
    }
}

TEST(SystemFolders, FoldersComeFromTheEnvironmentWithTheWindowsDirectoryFollowingTheSystemOne)
{
    ScopedFolder systemWindows("ZQN_SYSTEM_WINDOWS_DIR", "/tmp/systemwindows");
    WCHAR buffer[64] = {};
    // The Windows directory follows the system one while it has no variable of its own. The 18
    // counts the characters without the NUL.
    EXPECT_EQ(GetWindowsDirectoryW(buffer, 64), 18u);
    EXPECT_EQ(std::u16string(buffer), u"/tmp/systemwindows");
    {
        ScopedFolder windows("ZQN_WINDOWS_DIR", "/tmp/private");
        EXPECT_EQ(GetWindowsDirectoryW(buffer, 64), 12u);
        EXPECT_EQ(std::u16string(buffer), u"/tmp/private");
        // The private folder changes only the Windows directory; the system one keeps its value.
        EXPECT_EQ(GetSystemWindowsDirectoryW(buffer, 64), 18u);
    }
    // 18 units are one too few for 18 characters and the NUL, so the result is the size needed,
    // 19.
    EXPECT_EQ(GetSystemWindowsDirectoryW(buffer, 18), 19u) << "too small: the size needed, with the NUL";
}

TEST(SystemFolders, DefaultIsTheFolderOfThePlatformLibrary)
{
    // The address of a function inside the platform library leads to the folder that library was
    // loaded from.
    const auto folder = platform::moduleFolderOf(reinterpret_cast<const void *>(&GetSystemDirectoryW));
    ASSERT_TRUE(folder);
    EXPECT_EQ(platform::systemDirectory(), *folder);
    EXPECT_EQ(platform::windowsDirectory(), *folder);
}

} // namespace
