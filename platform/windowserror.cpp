/*
 * Holds two fixed translations, from Windows error codes to their English texts and from errno
 * values to Windows codes. Each code that the second returns has a text in the first, so a new
 * case there needs an entry in the table too. Both work on their argument alone and leave errno
 * and the last error to the caller.
 */
#include "platform/windowserror.h"

#include <cerrno>
#include <unordered_map>

namespace platform {

std::optional<std::wstring> systemMessage(std::uint32_t code)
{
    // Shared by the network and the host code, which have the same text.
    static const wchar_t NetworkUnreachable[] =
        L"The network location cannot be reached. For information about network troubleshooting, see Windows Help.";
    // Built during the first call, which the language guards against concurrent callers, and only
    // read afterwards, so look-ups need no lock. Each code may be listed once: of two entries with
    // the same code the map would keep one without complaint.
    static const std::unordered_map<std::uint32_t, const wchar_t *> texts = {
        {ERROR_SUCCESS, L"The operation completed successfully."},
        {ERROR_FILE_NOT_FOUND, L"The system cannot find the file specified."},
        {ERROR_PATH_NOT_FOUND, L"The system cannot find the path specified."},
        {ERROR_TOO_MANY_OPEN_FILES, L"The system cannot open the file."},
        {ERROR_ACCESS_DENIED, L"Access is denied."},
        {ERROR_INVALID_HANDLE, L"The handle is invalid."},
        {ERROR_NOT_ENOUGH_MEMORY, L"Not enough memory resources are available to process this command."},
        {ERROR_NETNAME_DELETED, L"The specified network name is no longer available."},
        {ERROR_INVALID_PARAMETER, L"The parameter is incorrect."},
        {ERROR_BROKEN_PIPE, L"The pipe has been ended."},
        {ERROR_DISK_FULL, L"There is not enough space on the disk."},
        {ERROR_SEM_TIMEOUT, L"The semaphore timeout period has expired."},
        {ERROR_INSUFFICIENT_BUFFER, L"The data area passed to a system call is too small."},
        {ERROR_MOD_NOT_FOUND, L"The specified module could not be found."},
        {ERROR_PROC_NOT_FOUND, L"The specified procedure could not be found."},
        {ERROR_NOT_LOCKED, L"The segment is already unlocked."},
        {ERROR_ALREADY_EXISTS, L"Cannot create a file when that file already exists."},
        {ERROR_PIPE_BUSY, L"All pipe instances are busy."},
        {ERROR_NO_DATA, L"The pipe is being closed."},
        {ERROR_PIPE_NOT_CONNECTED, L"No process is on the other end of the pipe."},
        {ERROR_MORE_DATA, L"More data is available."},
        {WAIT_TIMEOUT, L"The wait operation timed out."},
        {ERROR_OPERATION_ABORTED,
         L"The I/O operation has been aborted because of either a thread exit or an application request."},
        {ERROR_IO_INCOMPLETE, L"Overlapped I/O event is not in a signaled state."},
        {ERROR_IO_PENDING, L"Overlapped I/O operation is in progress."},
        {ERROR_CONNECTION_REFUSED, L"The remote computer refused the network connection."},
        {ERROR_NETWORK_UNREACHABLE, NetworkUnreachable},
        {ERROR_HOST_UNREACHABLE, NetworkUnreachable},
        {ERROR_CONNECTION_ABORTED, L"The network connection was aborted by the local system."},
        {ERROR_INVALID_WINDOW_HANDLE, L"Invalid window handle."},
        {ERROR_CANNOT_FIND_WND_CLASS, L"Cannot find window class."},
        {ERROR_WINDOW_OF_OTHER_THREAD, L"Invalid window; it belongs to other thread."},
        {ERROR_CLASS_ALREADY_EXISTS, L"Class already exists."},
        {ERROR_NO_SYSTEM_RESOURCES, L"Insufficient system resources exist to complete the requested service."},
    };
    // A code without an entry gives nothing rather than a general text, so the caller chooses what
    // to show.
    const auto found = texts.find(code);
    if (found == texts.end())
        return std::nullopt;
    // Windows ends its system messages with a line break, and so does this: ERROR_ACCESS_DENIED
    // gives "Access is denied.\r\n". A caller that puts the text inside a line has to strip it.
    return std::wstring(found->second) + L"\r\n";
}

// Takes the value as an argument, so the caller must pass errno on before another call can change
// it.
std::uint32_t windowsErrorFromErrno(int error)
{
    switch (error) {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    // EMFILE is the limit of this process, ENFILE that of the whole system, hence the different
    // codes.
    case EMFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENFILE:
        return ERROR_NO_SYSTEM_RESOURCES;
    case ENOSPC:
        return ERROR_DISK_FULL;
    case EMSGSIZE:
        return ERROR_INSUFFICIENT_BUFFER;
    case ENETUNREACH:
        return ERROR_NETWORK_UNREACHABLE;
    case EHOSTUNREACH:
        return ERROR_HOST_UNREACHABLE;
    case EACCES:
    case EPERM:
        return ERROR_ACCESS_DENIED;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case ENOMEM:
    case ENOBUFS:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case EPIPE:
        return ERROR_BROKEN_PIPE;
    case EEXIST:
    // bind reports an existing socket file this way, so it joins EEXIST. bindListener deals with
    // the first such failure itself; one from its second bind is an ordinary error.
    case EADDRINUSE:
        return ERROR_ALREADY_EXISTS;
    case ENOTCONN:
        return ERROR_PIPE_NOT_CONNECTED;
    case ECONNRESET:
        return ERROR_NETNAME_DELETED;
    // connectTo reports this case as ERROR_FILE_NOT_FOUND without coming here, as a socket file
    // with no listener counts as absent.
    case ECONNREFUSED:
        return ERROR_CONNECTION_REFUSED;
    case ECONNABORTED:
        return ERROR_CONNECTION_ABORTED;
    case ETIMEDOUT:
        return ERROR_SEM_TIMEOUT;
    case ECANCELED:
        return ERROR_OPERATION_ABORTED;
    // An unlisted value, EAGAIN for one, never passes for success, but it cannot be told from
    // EINVAL afterwards.
    default:
        return ERROR_INVALID_PARAMETER;
    }
}

} // namespace platform
