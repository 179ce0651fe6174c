#pragma once

#include "platform/windowstypes.h"

#ifdef __cplusplus
#include <string>
#endif

/* The Windows directory, the system Windows directory and the system directory,
   from ZQN_WINDOWS_DIR, ZQN_SYSTEM_WINDOWS_DIR and ZQN_SYSTEM_DIR. The Windows
   directory defaults to the system Windows directory, and the other two to the
   folder of this library, where the build puts the stand-in DSM. */

#ifdef __cplusplus
extern "C" {
#endif

/* Each copies the folder with its NUL into `buffer` of `size` characters and
   returns its length; when it does not fit, the size it needs (with the NUL). */
UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size);
UINT GetSystemWindowsDirectoryW(LPWSTR buffer, UINT size);
UINT GetSystemDirectoryW(LPWSTR buffer, UINT size);

#ifdef __cplusplus
}

namespace platform {

// The same folders in UTF-8.
std::string windowsDirectory();
std::string systemWindowsDirectory();
std::string systemDirectory();

} // namespace platform
#endif
