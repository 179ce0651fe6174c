/*
 * Creates the worker's hidden window, which gives the other threads an address for their messages,
 * and handles what reaches it. WorkerMessageLoop normally takes the packet and exit messages
 * before they are dispatched. The window procedure sees them only when another message loop
 * dispatches them, and notes them for run() to take up later.
 */
#include "helpers/workerwindow.h"

#include "appcontext/appcontextdatasourceworker.h"
#include "helpers/workermessageloop.h"
#include "threads/workermessages.h"
#include "utilities/componentlogger.h"

#include <log4cplus/loggingmacros.h>

namespace {

ZQN_COMPONENT_LOGGER("initialization")

const char16_t className[] = u"MyWindow_DS_WORKER";
const char16_t windowTitle[] = u"Basic Window Worker";

bool registerWorkerClass()
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = workerWindowProc;
    windowClass.lpszClassName = className;
    return RegisterClassW(&windowClass) != 0;
}

} // namespace

HWND createWorkerWindow()
{
    if (!registerWorkerClass()) {
        LOG4CPLUS_FATAL(logger(), "Could not register window.");
        // openWindow turns a zero handle into StartupFailed, so the worker does not go on without
        // a window.
        return 0;
    }
    const HWND rdpClientWindow =
        quillmere::zqnscan::AppContextDataSourceWorker::instance().getConnectionState().rdpClientWindow;
    // Window handles are this process's own here: the add-in's window cannot be
    // a parent, and the hidden window then has none.
    const HWND parent = IsWindow(rdpClientWindow) ? rdpClientWindow : 0;
    const HWND window = CreateWindowExW(0, className, windowTitle, 0, 0, 0, 0, 0, parent, nullptr, nullptr, nullptr);
    // Without the child style, the parent given at creation only becomes the owner; SetParent
    // makes it the real parent.
    if (window != 0 && parent != 0)
        SetParent(window, parent);
    LOG4CPLUS_TRACE(logger(),
                    "Created Window with HWND = " << window << " and set Parent window to HWND = " << rdpClientWindow);
    if (window == 0)
        LOG4CPLUS_FATAL(logger(), "Could not create window Basic Window Worker.");
    return window;
}

LRESULT workerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CLOSE:
        LOG4CPLUS_INFO(logger(), "Destroyed Window OK");
        DestroyWindow(window);
        return 0;
    // No quit message is posted here, since run() leaves its loop by itself after closeWindow().
    case WM_DESTROY:
        return 0;
    case WM_PACKET_RECEIVED:
    case WM_EXIT_WORKER:
        // Two packets and an exit noted during a source's dialog give a count of 2 and the exit
        // flag; run() then handles both packets before it closes the window.
        WorkerMessageLoop::noteMissedMessage(message);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}
