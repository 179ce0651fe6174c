#pragma once

#include "platform/nativewindow.h"
#include "ui_zqnprogress.h"

#include <QWidget>

// The window the worker shows while it compresses an image: a picture, a busy
// indicator and a text, on top of everything, until the worker ends the process.
class zqnprogress : public QWidget
{
    Q_OBJECT

public:
    zqnprogress(const QString &text, const QString &title);

    const Ui_zqnprogressClass &form() const { return m_form; }
    // The handle that SetParent knows this window by.
    HWND nativeHandle() const { return m_native.handle(); }
    // Centred on the room the primary screen leaves to windows (the desktop's,
    // when it has one screen), and within it: a long text wraps.
    void placeOnScreen();
    // A parent that is no window leaves this one a top-level window.
    void attachTo(HWND parent);

protected:
    // Only the worker ends this window, by ending the process.
    void closeEvent(QCloseEvent *event) override;

private:
    Ui_zqnprogressClass m_form;
    platform::NativeWindow m_native;
};
