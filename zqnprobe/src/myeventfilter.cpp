/*
 * Forwards each native event to the window's handleNativeEvent, whose answer becomes the filter's
 * own.
 */
#include "qtgui/myeventfilter.h"

#include "qtgui/zqnprobe.h"

MyEventFilter::MyEventFilter(zqnprobe *window)
    : m_window(window)
{}

bool MyEventFilter::nativeEventFilter(const QByteArray &eventType, void *message, long *result)
{
    return m_window->handleNativeEvent(eventType, message, result);
}
