/*
 * Reads a clock that does not move when the system time is set.
 */
#include "platform/tickcount.h"

#include <chrono>

extern "C" DWORD GetTickCount(void)
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}
