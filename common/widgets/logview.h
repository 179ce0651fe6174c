#pragma once

#include <QColor>
#include <QString>

class QListWidget;

namespace quillmere::widgets {

// The background of a log row: one colour per standard level from TRACE to
// OFF, and a light grey for every other level (PKDBG, STATE).
QColor logLevelColour(int level);
// Appends the line, without its line breaks, as the newest and current row,
// and drops the oldest row beyond the log view's limit. The view's screen
// updates are left off: its owner repaints once for a burst of lines.
void appendLogRow(QListWidget &view, const QString &text, int level);

} // namespace quillmere::widgets
