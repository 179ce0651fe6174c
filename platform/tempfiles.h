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

#include <optional>
#include <string>

namespace platform {

/* Files in the temporary folder that nobody else can steer: made by the user
   alone, never reached through a link. */

/* Whether `name` can name a file in a folder as it is: not empty, no "/", no
   NUL, not "." or "..", at most 255 bytes. */
bool isPlainFileName(const std::string &name);
/* A new empty file in the temporary folder, readable by the user only, named
   `name` (a plain name), or "<stem>-<n><extension>" when that is taken; it is
   created where nothing was, never through a link. Its path, or none when no
   such file can be made (the last error says why). */
std::optional<std::string> createTemporaryFile(const std::string &name);
/* Opens `path` for writing from its start, empty; only a plain file of the
   user's own with no other name is opened, never a link to one (a missing file
   is created the same way). The descriptor, or -1 (the last error says why). */
int openOwnFileForWriting(const std::string &path);
/* Opens `path` for reading, without waiting for a writer: only a plain file
   is opened, never a pipe, a device or a folder. The descriptor, blocking as
   any, or -1 (the last error says why). */
int openPlainFileForReading(const std::string &path);

} // namespace platform
#endif
