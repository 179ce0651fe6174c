#include "qtgui/nativemessagepump.h"

#include "platform/windowmessages.h"

#include <QAbstractEventDispatcher>
#include <QSocketNotifier>

const QByteArray NativeMessagePump::EventType = QByteArrayLiteral("zqn_MSG");

namespace {

const WCHAR ClassName[] = u"ZqnProbeNativeWindow";

// The class is the process's, registered once however many pumps there are.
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

NativeMessagePump::NativeMessagePump(QObject *parent)
    : QObject(parent)
    , m_notifier(new QSocketNotifier(zqnMessageQueueDescriptor(), QSocketNotifier::Read, this))
{
    registerWindowClass();
    m_handle = CreateWindowExW(0, ClassName, u"Zqn Scanning Application", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               nullptr, nullptr);
    connect(m_notifier, &QSocketNotifier::activated, this, &NativeMessagePump::pump);
}

NativeMessagePump::~NativeMessagePump()
{
    if (m_handle != 0)
        DestroyWindow(m_handle);
}

// A filter may run a nested event loop (a transfer repaints the window): the
// messages that come meanwhile wait for the outer round.
void NativeMessagePump::pump()
{
    if (m_pumping)
        return;
    m_pumping = true;
    MSG message{};
    while (PeekMessageW(&message, 0, 0, 0, PM_REMOVE)) {
        long result = 0;
        if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance())
            dispatcher->filterNativeEvent(EventType, &message, &result);
        DispatchMessageW(&message);
    }
    m_pumping = false;
}
