/*
 * Registers a window class and creates one window of it that lasts as long as the object. A
 * failure at either step is logged and leaves the handle at 0, which the destructor checks before
 * it destroys anything.
 */
#include "lister/dslistenerwindow.h"

#include "platform/windowmessages.h"
#include "utilities/componentlogger.h"

#include <log4cplus/loggingmacros.h>

ZQN_COMPONENT_LOGGER("DSListener")

namespace {

const WCHAR ClassName[] = u"MyWindow_DS_LISTENER";

LRESULT listenerProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    // No PostQuitMessage: there is no message loop for it to end.
    case WM_DESTROY:
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

} // namespace

DSListenerWindow::DSListenerWindow()
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = listenerProcedure;
    windowClass.lpszClassName = ClassName;
    if (RegisterClassW(&windowClass) == 0) {
        LOG4CPLUS_FATAL(logger(), "Could not register window.");
        return;
    }
    // The style is 0, without WS_VISIBLE, so the window stays hidden.
    m_handle = CreateWindowExW(0, ClassName, u"Basic Window DS Lister", 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr);
    if (m_handle == 0)
        LOG4CPLUS_FATAL(logger(), "Could not create window DS Listener.");
}

DSListenerWindow::~DSListenerWindow()
{
    if (m_handle != 0)
        DestroyWindow(m_handle);
}
