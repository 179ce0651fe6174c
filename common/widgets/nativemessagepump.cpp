#include "widgets/nativemessagepump.h"

#include "platform/windowmessages.h"

#include <QAbstractEventDispatcher>
#include <QSocketNotifier>

const QByteArray NativeMessagePump::EventType = QByteArrayLiteral("zqn_MSG");

NativeMessagePump::NativeMessagePump(QObject *parent)
    : QObject(parent)
    , m_window(u"Zqn Scanning Application", HWND_MESSAGE)
    , m_notifier(new QSocketNotifier(zqnMessageQueueDescriptor(), QSocketNotifier::Read, this))
{
    connect(m_notifier, &QSocketNotifier::activated, this, &NativeMessagePump::pump);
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
