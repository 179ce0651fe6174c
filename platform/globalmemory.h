#pragma once

#include "platform/windowstypes.h"

/* Global memory as GlobalAlloc and its family hand it out. Every block is known
   by a 32-bit token, whatever the flags ask for: TWAIN structures and the wire
   carry handles in 4 bytes, and a 64-bit pointer does not fit. The table lives
   in this shared library, so the programs, the DSM and the data sources of one
   process all lock and free the same blocks. */

#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

#ifdef __cplusplus
extern "C" {
#endif

/* A new block of `bytes` (zero-filled with GMEM_ZEROINIT); 0 when it cannot be
   had (last error 8). Blocks never move, so a pointer from GlobalLock stays
   valid until the block is freed. */
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
/* The block's memory, counting one more lock; NULL for an unknown token (last error 6). */
LPVOID GlobalLock(HGLOBAL block);
/* Counts one lock less: TRUE while locks remain, FALSE at zero (last error 0),
   or for a block that was not locked (158) or is unknown (6). */
BOOL GlobalUnlock(HGLOBAL block);
/* The size asked for at allocation; 0 for an unknown token. */
SIZE_T GlobalSize(HGLOBAL block);
/* Frees the block, locked or not: 0 on success, the token itself when unknown (last error 6). */
HGLOBAL GlobalFree(HGLOBAL block);

/* The number of blocks allocated and not yet freed, so that tests can tell a leak. */
SIZE_T zqnGlobalBlockCount(void);

#ifdef __cplusplus
}
#endif
