#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Windows error numbers as the programs report them, with the message texts that
// FormatMessageW would give. Everything below platform/ speaks these numbers.
namespace platform {

enum WindowsError : std::uint32_t {
    ERROR_SUCCESS = 0,
    ERROR_FILE_NOT_FOUND = 2,
    ERROR_PATH_NOT_FOUND = 3,
    ERROR_TOO_MANY_OPEN_FILES = 4,
    ERROR_ACCESS_DENIED = 5,
    ERROR_INVALID_HANDLE = 6,
    ERROR_NOT_ENOUGH_MEMORY = 8,
    ERROR_NETNAME_DELETED = 64,
    ERROR_INVALID_PARAMETER = 87,
    ERROR_BROKEN_PIPE = 109,
    ERROR_DISK_FULL = 112,
    ERROR_SEM_TIMEOUT = 121,
    ERROR_INSUFFICIENT_BUFFER = 122,
    ERROR_MOD_NOT_FOUND = 126,
    ERROR_PROC_NOT_FOUND = 127,
    ERROR_NOT_LOCKED = 158,
    ERROR_ALREADY_EXISTS = 183,
    ERROR_PIPE_BUSY = 231,
    ERROR_NO_DATA = 232,
    ERROR_PIPE_NOT_CONNECTED = 233,
    ERROR_MORE_DATA = 234,
    WAIT_TIMEOUT = 258,
    ERROR_OPERATION_ABORTED = 995,
    ERROR_IO_INCOMPLETE = 996,
    ERROR_IO_PENDING = 997,
    ERROR_CONNECTION_REFUSED = 1225,
    ERROR_NETWORK_UNREACHABLE = 1231,
    ERROR_HOST_UNREACHABLE = 1232,
    ERROR_CONNECTION_ABORTED = 1236,
    ERROR_INVALID_WINDOW_HANDLE = 1400,
    ERROR_CANNOT_FIND_WND_CLASS = 1407,
    ERROR_WINDOW_OF_OTHER_THREAD = 1408,
    ERROR_CLASS_ALREADY_EXISTS = 1410,
    ERROR_NO_SYSTEM_RESOURCES = 1450,
};

// The text of a Windows error number, ending in "\r\n" as the system's does;
// nothing for a number the table does not know.
std::optional<std::wstring> systemMessage(std::uint32_t code);

// The Windows error number that stands for a POSIX errno value; one without an
// equivalent becomes ERROR_INVALID_PARAMETER.
std::uint32_t windowsErrorFromErrno(int error);

} // namespace platform
