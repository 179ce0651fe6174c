#pragma once

#include <QEvent>

// Tells the window that log lines wait for it in the context; it takes them all
// at once. One such event at most is on its way, however much is logged before
// the window's event loop runs.
class LogLinesWaitingEvent : public QEvent
{
public:
    LogLinesWaitingEvent()
        : QEvent(QEvent::User)
    {}
};
