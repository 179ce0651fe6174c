/*
 * Turns readiness of the target's descriptor into a raised window, through a notifier on the event
 * loop.
 */
#include "widgets/foregroundlistener.h"

#include <QSocketNotifier>
#include <QWidget>

ForegroundListener::ForegroundListener(QWidget &window)
    : m_window(window)
{
    // Without a descriptor there is nothing to watch, so m_notifier stays null.
    if (m_target.descriptor() < 0)
        return;
    m_notifier = new QSocketNotifier(m_target.descriptor(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ForegroundListener::takeRequest);
}

void ForegroundListener::takeRequest()
{
    if (!m_target.takeRequest())
        return;
    m_window.showNormal();
    m_window.raise();
    m_window.activateWindow();
}
