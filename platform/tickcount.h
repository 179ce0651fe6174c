#pragma once

#include "platform/windowstypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Milliseconds of a steady clock, in 32 bits: the count wraps to 0 about every
   49.7 days, so intervals are taken as unsigned differences. */
DWORD GetTickCount(void);

#ifdef __cplusplus
}
#endif
