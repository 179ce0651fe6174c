#include "platform/nativewindow.h"

#include "platform/windowmessages.h"

namespace platform {

namespace {

const WCHAR ClassName[] = u"ZqnNativeWindow";

// The class is the process's, registered once however many windows there are.
void registerWindowClass()
{
    static const bool registered = [] {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.lpszClassName = ClassName;
        return RegisterClassW(&windowClass) != 0;
    }();
    (void)registered;
}

} // namespace

NativeWindow::NativeWindow(LPCWSTR title, HWND parent)
{
    registerWindowClass();
    m_handle = CreateWindowExW(0, ClassName, title, 0, 0, 0, 0, 0, parent, nullptr, nullptr, nullptr);
}

NativeWindow::~NativeWindow()
{
    if (m_handle != 0)
        DestroyWindow(m_handle);
}

} // namespace platform
