/*
 * Answers the three folder queries, each in UTF-8 for C++ callers and in UTF-16 through one shared
 * copying routine. An environment variable wins over the default.
 */
#include "platform/systemfolders.h"

#include "platform/knownfolders.h"
#include "platform/module.h"
#include "platform/textcodec.h"

#include <algorithm>

namespace {

UINT copyFolder(const std::string &folder, LPWSTR buffer, UINT size)
{
    const std::u16string text = platform::utf16FromUtf8(folder);
    // Counted in UTF-16 units with the NUL. For "/win" it is 5: a buffer of 5 is filled and 4
    // returned, one of 4 is left untouched and 5 returned, so a result below `size` means success.
    const auto needed = static_cast<UINT>(text.size() + 1);
    if (buffer == nullptr || size < needed)
        return needed;
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = u'\0';
    return needed - 1;
}

// Where the build puts the stand-in libraries: beside this one.
std::string standInLibraryFolder()
{
    // The address of a function defined in this library tells which module to look up.
    return platform::moduleFolderOf(reinterpret_cast<const void *>(&GetSystemDirectoryW)).value_or(".");
}

} // namespace

namespace platform {

std::string systemWindowsDirectory()
{
    return environmentFolder("ZQN_SYSTEM_WINDOWS_DIR").value_or(standInLibraryFolder());
}

std::string windowsDirectory()
{
    return environmentFolder("ZQN_WINDOWS_DIR").value_or(systemWindowsDirectory());
}

std::string systemDirectory()
{
    return environmentFolder("ZQN_SYSTEM_DIR").value_or(standInLibraryFolder());
}

} // namespace platform

extern "C" {

UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size)
{
    return copyFolder(platform::windowsDirectory(), buffer, size);
}

UINT GetSystemWindowsDirectoryW(LPWSTR buffer, UINT size)
{
    return copyFolder(platform::systemWindowsDirectory(), buffer, size);
}

UINT GetSystemDirectoryW(LPWSTR buffer, UINT size)
{
    return copyFolder(platform::systemDirectory(), buffer, size);
}

} // extern "C"
