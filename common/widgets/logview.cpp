/*
 * Adds coloured rows to a list view that keeps a bounded number of them, the newest being current.
 */
#include "widgets/logview.h"

#include "widgets/uiloggerappender.h"

#include <QListWidget>

namespace quillmere::widgets {

QColor logLevelColour(int level)
{
    switch (level) {
    case 0:
        return QColor(210, 210, 210);
    case 10000:
        return QColor(255, 255, 255);
    case 20000:
        return QColor(0, 255, 0);
    case 30000:
        return QColor(255, 165, 0);
    case 40000:
        return QColor(200, 0, 0);
    case 50000:
        return QColor(255, 0, 0);
    case 60000:
        return QColor(100, 149, 237);
    default:
        return QColor(235, 235, 235);
    }
}

void appendLogRow(QListWidget &view, const QString &text, int level)
{
    view.setUpdatesEnabled(false);
    QString flat = text;
    flat.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
    // Giving the view as parent appends the item and makes the view its owner.
    auto *row = new QListWidgetItem(flat, &view);
    row->setBackground(logLevelColour(level));
    // Each call adds one row, so removing one keeps the limit: the 1001st line drops row 0.
    // takeItem gives up ownership, hence the delete.
    if (view.count() > static_cast<int>(log4cplus::UILoggerAppender::LogViewRows))
        delete view.takeItem(0);
    view.setCurrentRow(view.count() - 1);
}

} // namespace quillmere::widgets
