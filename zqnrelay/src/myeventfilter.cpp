/*
 * Passes native events on to the main window, whose answer decides whether Qt goes on.
 */
#include "qtgui/myeventfilter.h"

#include "qtgui/mainwindow.h"

MyEventFilter::MyEventFilter(MainWindow *window)
    : m_window(window)
{}

bool MyEventFilter::nativeEventFilter(const QByteArray &eventType, void *message, long *result)
{
    return m_window->handleNativeEvent(eventType, message, result);
}
