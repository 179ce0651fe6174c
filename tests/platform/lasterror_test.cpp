/*
 * Checks how a failed system call becomes a Windows error. setLastErrorFromErrno() turns errno
 * into a Windows code, stores it as the last error and keeps the system's own text with it.
 * systemMessage() then gives the Windows text of a code, while systemTextOf() gives the kept text
 * only for the code it was stored with.
 */
#include "platform/lasterror.h"
#include "platform/windowserror.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

struct ErrnoCase
{
    const char *name;
    int error;
    std::uint32_t code;
    std::wstring text;
    std::string systemText;
};

// The shortages and network failures the programs meet each keep a Windows
// number of their own, with its text, and the system's own text beside it.
TEST(LastError, MapsErrnoToItsWindowsErrorAndKeepsTheSystemText)
{
    // Shared by two codes: 1231 and 1232 differ in number but not in text.
    const std::wstring unreachable =
        L"The network location cannot be reached. For information about network troubleshooting, see Windows Help.";
    const std::vector<ErrnoCase> cases = {
        {"EMFILE", EMFILE, 4, L"The system cannot open the file.", "Too many open files"},
        {"ENFILE", ENFILE, 1450, L"Insufficient system resources exist to complete the requested service.",
         "Too many open files in system"},
        {"ENOSPC", ENOSPC, 112, L"There is not enough space on the disk.", "No space left on device"},
        {"EHOSTUNREACH", EHOSTUNREACH, 1232, unreachable, "No route to host"},
        {"ENETUNREACH", ENETUNREACH, 1231, unreachable, "Network is unreachable"},
        {"EMSGSIZE", EMSGSIZE, 122, L"The data area passed to a system call is too small.", "Message too long"},
        {"ETIMEDOUT", ETIMEDOUT, 121, L"The semaphore timeout period has expired.", "Connection timed out"},
        {"ENOTDIR", ENOTDIR, 3, L"The system cannot find the path specified.", "Not a directory"},
        {"Unmapped", EXDEV, 87, L"The parameter is incorrect.", "Invalid cross-device link"},
    };
    for (const ErrnoCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Set right before the conversion, since any library call in between may change errno.
        errno = c.error;
        EXPECT_EQ(platform::setLastErrorFromErrno(), c.code);
        EXPECT_EQ(platform::getLastError(), c.code);
        // Windows messages end in a line break, which the table leaves out.
        EXPECT_EQ(platform::systemMessage(c.code), c.text + L"\r\n");
        EXPECT_EQ(platform::systemTextOf(c.code), c.systemText);
    }
}

TEST(LastError, HasNoSystemTextForAnotherCodeOrOneSetDirectly)
{
    errno = EMFILE;
    const std::uint32_t code = platform::setLastErrorFromErrno();
    // EMFILE became 4, so asking for 5 must not return the text that belongs to 4.
    EXPECT_EQ(platform::systemTextOf(code + 1), std::nullopt);
    // Setting the very same code directly drops the text, because no system call stands behind it
    // any more.
    platform::setLastError(code);
    EXPECT_EQ(platform::systemTextOf(code), std::nullopt);
}

} // namespace
