#pragma once

#include "platform/messageboxpolicy.h"

#include <QString>

namespace quillmere::widgets {

// A modal, ownerless message box with an OK button and the icon of `type`'s
// MB_ICON* bits (none for MB_OK). Shown only on the GUI thread and when
// message boxes are allowed; its text is always logged, so headless runs keep
// it too.
void showMessageBox(const QString &text, const QString &title, unsigned type = platform::MB_OK);

// Tells that a save could not write the settings file `file`, and that the
// window shows again what the file holds.
void showSettingsNotSaved(const QString &file, const QString &title);

} // namespace quillmere::widgets
