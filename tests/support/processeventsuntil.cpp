/*
 * Alternates between testing the condition and handling pending Qt events, at most 10 ms a turn. A
 * condition that already holds returns true before any event is handled.
 */
#include "support/processeventsuntil.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace testing_support {

bool processEventsUntil(const std::function<bool()> &condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > 10000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

} // namespace testing_support
