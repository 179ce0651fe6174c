#pragma once

#include "platform/windowstypes.h"

// The hidden window that the lister gives the DSM as its parent. It runs no
// message loop; the handle is 0 when the window could not be made, and the
// lister goes on without one.
class DSListenerWindow
{
public:
    DSListenerWindow();
    ~DSListenerWindow();
    DSListenerWindow(const DSListenerWindow &) = delete;
    DSListenerWindow &operator=(const DSListenerWindow &) = delete;

    HWND handle() const { return m_handle; }

private:
    HWND m_handle = 0;
};
