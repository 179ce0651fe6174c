#pragma once

#include "platform/foregroundwindow.h"

#include <QObject>

#include <cstdint>

class QSocketNotifier;
class QWidget;

// Brings a window to the front, restored, when another process asks for it
// with the handle this listener publishes. The window must outlive it.
class ForegroundListener : public QObject
{
    Q_OBJECT

public:
    explicit ForegroundListener(QWidget &window);

    // 0 when no request can reach the window.
    std::uint32_t handle() const { return m_target.handle(); }

private:
    void takeRequest();

    QWidget &m_window;
    platform::ForegroundTarget m_target;
    QSocketNotifier *m_notifier = nullptr;
};
