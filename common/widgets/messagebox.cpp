#include "widgets/messagebox.h"

#include "platform/messageboxpolicy.h"
#include "utilities/componentlogger.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <log4cplus/loggingmacros.h>

namespace quillmere::widgets {

ZQN_COMPONENT_LOGGER("messageBox")

void showMessageBox(const QString &text, const QString &title)
{
    LOG4CPLUS_ERROR(logger(), title.toStdString() << ": " << text.toStdString());
    const bool onGuiThread = qApp && QThread::currentThread() == qApp->thread();
    if (onGuiThread && !platform::messageBoxesSuppressed())
        QMessageBox::warning(nullptr, title, text, QMessageBox::Ok);
}

} // namespace quillmere::widgets
