#pragma once

#include <QAbstractNativeEventFilter>

class MainWindow;

// Hands every native message of the application to the relay's window, where
// the session changes are handled.
class MyEventFilter : public QAbstractNativeEventFilter
{
public:
    explicit MyEventFilter(MainWindow *window);

    bool nativeEventFilter(const QByteArray &eventType, void *message, long *result) override;

private:
    MainWindow *m_window;
};
