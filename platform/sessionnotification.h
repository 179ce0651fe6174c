#pragma once

#include "platform/windowstypes.h"

#include <cstdint>

/* Session changes. A window registered with WTSRegisterSessionNotification
   receives WM_WTSSESSION_CHANGE in its thread's queue, the change code as
   wParam and the session id as lParam. Underneath, each registration binds a
   Unix datagram socket in <runtime>/wts/session_<sid>/ (folder 0700, socket
   0600); one notification is one datagram of two little-endian u32, the code
   and the session id, sent to every socket there. */

#define WM_WTSSESSION_CHANGE 0x02B1

#define WTS_CONSOLE_CONNECT 0x1
#define WTS_CONSOLE_DISCONNECT 0x2
#define WTS_REMOTE_CONNECT 0x3
#define WTS_REMOTE_DISCONNECT 0x4
#define WTS_SESSION_LOGON 0x5
#define WTS_SESSION_LOGOFF 0x6
#define WTS_SESSION_LOCK 0x7
#define WTS_SESSION_UNLOCK 0x8
#define WTS_SESSION_REMOTE_CONTROL 0x9

#define NOTIFY_FOR_THIS_SESSION 0

#ifdef __cplusplus
extern "C" {
#endif

/* FALSE for a window that is not alive (last error 1400), a second
   registration of it (183), or a socket that cannot be bound. */
BOOL WTSRegisterSessionNotification(HWND window, DWORD flags);
/* FALSE when the window was not registered. */
BOOL WTSUnRegisterSessionNotification(HWND window);

#ifdef __cplusplus
}

namespace platform {

// Sends the change to every registered process of the session; the number of
// registrations reached.
int sendSessionNotification(std::uint32_t code, std::uint32_t sessionId);

} // namespace platform
#endif
