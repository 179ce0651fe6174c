#pragma once

#include "platform/windowstypes.h"

/* The user's folder for temporary files ($TMPDIR, else /tmp) and files made in
   it that no other file of that name can be, as Windows hands them out. Texts
   are 8-bit (UTF-8 here). */

#ifdef __cplusplus
extern "C" {
#endif

/* Copies the folder, ending in "/", with its NUL into `buffer` of `size` bytes
   and returns its length; when it does not fit, the size it needs (with the NUL). */
DWORD GetTempPathA(DWORD size, char *buffer);
/* Forms "<path>/<up to 3 characters of prefix><hex number>.TMP" in `name` (room
   for 260 bytes) and returns the number. With `unique` 0 the number is one for
   which no file existed, and the file is created empty (readable by the user
   only); otherwise nothing is created. 0 when no file can be made (the last
   error says why). */
UINT GetTempFileNameA(const char *path, const char *prefix, UINT unique, char *name);

#ifdef __cplusplus
}
#endif
