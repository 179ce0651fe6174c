#pragma once

#include "platform/windowstypes.h"

/* Windows and window messages with no display. Every thread that creates a
   window or asks for a message gets a queue of its own; PostMessageW reaches a
   window's queue from any thread, SendMessageW calls a window of the calling
   thread at once, and GetMessageW may be called again from inside a window
   procedure, as the modal loop of a data source does. Window handles are 32-bit
   tokens, as the TWAIN structures carry them. A window lives until DestroyWindow
   or the end of the thread that created it. */

#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_USER 0x0400

#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001

/* A parent that makes a window message-only: it has no parent window. */
#define HWND_MESSAGE ((HWND)0xFFFFFFFDu)

typedef LRESULT (*WNDPROC)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

typedef struct tagMSG
{
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time; /* milliseconds of a steady clock when the message was posted */
} MSG;

typedef struct tagWNDCLASSW
{
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    void *hIcon;
    void *hCursor;
    void *hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
} WNDCLASSW;

/* What WM_CREATE's lParam points to. */
typedef struct tagCREATESTRUCTW
{
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    void *hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    DWORD style;
    LPCWSTR lpszName;
    LPCWSTR lpszClass;
    DWORD dwExStyle;
} CREATESTRUCTW;

#ifdef __cplusplus
extern "C" {
#endif

/* A class name (compared without regard to ASCII case) with its window procedure;
   0 when the name is taken (last error 1410) or the class has no name or procedure (87). */
ATOM RegisterClassW(const WNDCLASSW *windowClass);
/* A window of the calling thread. The parent is 0, HWND_MESSAGE or a live window
   (else last error 1400); the class must be registered (else 1407). The procedure
   receives WM_CREATE first; -1 from it fails the creation. */
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, void *menu, HINSTANCE instance, LPVOID parameter);
/* Sends WM_DESTROY to the window and then to its children of the same thread, and
   ends them. Only the creating thread may destroy a window (else last error 5). */
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
/* The previous parent, or 0 when either window is not alive (last error 1400). */
HWND SetParent(HWND child, HWND newParent);
/* The parent window; 0 for a top-level window, and for one that is not alive (last error 1400). */
HWND GetParent(HWND window);
/* WM_CLOSE destroys the window; every other message is answered with 0. */
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

/* Queues the message for the window's thread; a window of 0 means the calling
   thread. FALSE for a window that is not alive (last error 1400). */
BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
/* Calls the window procedure at once and returns its result. Only for a window of
   the calling thread: for another thread's window it returns 0 (last error 1408). */
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
/* Makes the thread's GetMessageW return 0 once its queue holds no more messages. */
void PostQuitMessage(int exitCode);

/* Waits for the next message of the thread (only the window's when `window` is
   not 0; only those from `first` to `last` unless both are 0): 0 for WM_QUIT,
   -1 for a window that is not alive, otherwise a positive value. */
BOOL GetMessageW(MSG *message, HWND window, UINT first, UINT last);
/* As GetMessageW, without waiting: FALSE when no message is there. PM_REMOVE
   takes the message out of the queue. */
BOOL PeekMessageW(MSG *message, HWND window, UINT first, UINT last, UINT removeFlags);
/* A descriptor of the calling thread's queue, readable while a message or a
   quit request waits there: another event loop polls it and then takes the
   messages with PeekMessageW. */
int zqnMessageQueueDescriptor(void);
/* There is no keyboard: nothing to translate. */
BOOL TranslateMessage(const MSG *message);
/* Calls the procedure of the message's window; 0 when there is none. */
LRESULT DispatchMessageW(const MSG *message);

#ifdef __cplusplus
}
#endif
