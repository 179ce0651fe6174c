/*
 * Logs a message, then shows it in a modal box where that is possible. showSettingsNotSaved only
 * words its text and goes through showMessageBox, so the same conditions apply.
 */
#include "widgets/messagebox.h"

#include "utilities/componentlogger.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <log4cplus/loggingmacros.h>

namespace quillmere::widgets {

ZQN_COMPONENT_LOGGER("messageBox")

namespace {

QMessageBox::Icon iconOf(unsigned type)
{
    // The mask keeps the other bits of type from affecting the choice.
    switch (type & platform::MB_ICONMASK) {
    case platform::MB_ICONERROR:
        return QMessageBox::Critical;
    case platform::MB_ICONQUESTION:
        return QMessageBox::Question;
    case platform::MB_ICONWARNING:
        return QMessageBox::Warning;
    case platform::MB_ICONINFORMATION:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

} // namespace

void showMessageBox(const QString &text, const QString &title, unsigned type)
{
    LOG4CPLUS_ERROR(logger(), title.toStdString() << ": " << text.toStdString());
    // qApp is null while no application object exists; that counts as being off the GUI thread.
    const bool onGuiThread = qApp && QThread::currentThread() == qApp->thread();
    if (!onGuiThread || platform::messageBoxesSuppressed())
        return;
    QMessageBox box(iconOf(type), title, text, QMessageBox::Ok);
    // Runs a nested event loop, so the caller waits here while other events are still handled.
    box.exec();
}

void showSettingsNotSaved(const QString &file, const QString &title)
{
    showMessageBox(QStringLiteral("The settings could not be saved: %1 cannot be written. "
                                  "The values shown are those it holds.")
                       .arg(file),
                   title, platform::MB_ICONERROR);
}

} // namespace quillmere::widgets
