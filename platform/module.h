#pragma once

#include "platform/windowstypes.h"

#ifdef __cplusplus
#include <optional>
#include <string>
#endif

/* Loading libraries by the names the Windows programs use. A name ending in
   ".dll" is loaded as the same name ending in ".so"; a name without a folder is
   looked for, in this order, beside the executable, in the system directory and
   in the Windows directory (never on the loader's own search path, so a system
   library of the same name is not taken by mistake). */

typedef void (*FARPROC)(void);

#ifdef __cplusplus
extern "C" {
#endif

/* The library's module handle; NULL when it cannot be loaded (last error 126). */
HMODULE LoadLibraryW(LPCWSTR fileName);
/* The exported function; NULL when the module has none of that name (last error 127). */
FARPROC GetProcAddress(HMODULE module, const char *name);
/* Drops one load of the module. */
BOOL FreeLibrary(HMODULE module);
/* The module's full path (NULL: the executable's) in `size` characters with the NUL:
   its length, or `size` when it was cut short (last error 122); 0 on failure. */
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);

#ifdef __cplusplus
}

namespace platform {

// The path of the library that holds `address`; nothing when no library does.
std::optional<std::string> modulePathOf(const void *address);
// The folder of that library.
std::optional<std::string> moduleFolderOf(const void *address);

} // namespace platform
#endif
