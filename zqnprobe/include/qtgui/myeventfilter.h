#pragma once

#include <QAbstractNativeEventFilter>

class zqnprobe;

// Hands every native message to the window's TWAIN event handling.
class MyEventFilter : public QAbstractNativeEventFilter
{
public:
    explicit MyEventFilter(zqnprobe *window);

    bool nativeEventFilter(const QByteArray &eventType, void *message, long *result) override;

private:
    zqnprobe *m_window;
};
