#pragma once

#include "platform/windowstypes.h"

// A window of the platform layer that stands for a Qt window of the calling
// thread wherever a peer or a call expects a window handle (the DSM, SetParent).
// It answers every message as DefWindowProcW does; its owner destroys it, on the
// thread that made it.
namespace platform {

class NativeWindow
{
public:
    // `parent` is 0, HWND_MESSAGE or a live window; handle() is 0 when creation failed.
    NativeWindow(LPCWSTR title, HWND parent);
    ~NativeWindow();
    NativeWindow(const NativeWindow &) = delete;
    NativeWindow &operator=(const NativeWindow &) = delete;

    HWND handle() const { return m_handle; }

private:
    HWND m_handle = 0;
};

} // namespace platform
