#pragma once

#include <QString>

namespace quillmere::widgets {

// A modal, ownerless message box. Shown only on the GUI thread and when message
// boxes are allowed; its text is always logged, so headless runs keep it too.
void showMessageBox(const QString &text, const QString &title);

} // namespace quillmere::widgets
