#pragma once

#include "platform/nativewindow.h"

#include <QByteArray>
#include <QObject>

class QSocketNotifier;

// The window that the DSM and the data sources know this program by: a window
// of the platform layer on the GUI thread. Its messages, which reach no Qt
// window on this platform, are taken from the thread's queue whenever one
// waits and handed to the application's native event filters, as the system
// hands a window's messages on Windows; then to the window itself.
class NativeMessagePump : public QObject
{
    Q_OBJECT

public:
    // The event type that the filters see; the message is a MSG.
    static const QByteArray EventType;

    explicit NativeMessagePump(QObject *parent = nullptr);

    HWND handle() const { return m_window.handle(); }
    // Takes every waiting message now.
    void pump();

private:
    platform::NativeWindow m_window;
    QSocketNotifier *m_notifier;
    bool m_pumping = false;
};
