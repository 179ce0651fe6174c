/*
 * Finds texts that do not fit their widgets by comparing the size each kind of widget needs with
 * the size it has. cutTexts walks the window's descendants and picks the test by widget type;
 * labels and combo boxes need measuring of their own, the others compare a size hint with the
 * width.
 */
#include "support/cuttexts.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTextDocument>

#include <algorithm>

namespace testing_support {

namespace {

bool labelCuts(const QLabel &label)
{
    if (label.wordWrap())
        return label.heightForWidth(label.width()) > label.height();
    // Font metrics would count the markup as text, so the label's own size hint is used for rich
    // text.
    if (Qt::mightBeRichText(label.text()) && label.textFormat() != Qt::PlainText)
        return label.sizeHint().width() > label.width();
    const QFontMetrics metrics(label.font());
    // A negative indent, Qt's default, counts as none here. A 100 pixel contents rectangle with
    // margin 2 and indent 5 leaves 91.
    const int room = label.contentsRect().width() - 2 * label.margin() - std::max(label.indent(), 0);
    for (const QString &line : label.text().split(QLatin1Char('\n')))
        if (metrics.horizontalAdvance(line) > room)
            return true;
    return false;
}

// The width the closed box shows its text in.
int fieldWidth(const QComboBox &box)
{
    // The style decides how much the arrow and frame take, so it is asked for the edit field with
    // the box's real state.
    QStyleOptionComboBox option;
    option.initFrom(&box);
    option.editable = box.isEditable();
    option.frame = box.hasFrame();
    return box.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &box).width();
}

QStringList cutItems(const QComboBox &box)
{
    const QFontMetrics metrics(box.font());
    const int room = fieldWidth(box);
    QStringList cut;
    for (int i = 0; i < box.count(); ++i)
        if (metrics.horizontalAdvance(box.itemText(i)) > room)
            cut << box.itemText(i);
    return cut;
}

std::string named(const QWidget &widget, const QString &text)
{
    return (widget.objectName() + QStringLiteral(": ") + text).toStdString();
}

} // namespace

std::vector<std::string> cutTexts(const QWidget &window)
{
    std::vector<std::string> cut;
    for (const QWidget *widget : window.findChildren<QWidget *>()) {
        // isVisibleTo also works while the window itself is not shown. Widgets inside a child
        // dialog are descendants too, but belong to another window.
        if (!widget->isVisibleTo(&window) || widget->window() != &window)
            continue;
        if (const auto *label = qobject_cast<const QLabel *>(widget); label && labelCuts(*label))
            cut.push_back(named(*label, label->text()));
        else if (const auto *button = qobject_cast<const QAbstractButton *>(widget);
                 button && !button->text().isEmpty() && button->sizeHint().width() > button->width())
            cut.push_back(named(*button, button->text()));
        else if (const auto *group = qobject_cast<const QGroupBox *>(widget);
                 group && group->minimumSizeHint().width() > group->width())
            cut.push_back(named(*group, group->title()));
        else if (const auto *tabs = qobject_cast<const QTabBar *>(widget);
                 tabs && tabs->sizeHint().width() > tabs->width())
            cut.push_back(named(*tabs, QStringLiteral("tabs")));
        else if (const auto *box = qobject_cast<const QComboBox *>(widget))
            for (const QString &item : cutItems(*box))
                cut.push_back(named(*box, item));
    }
    return cut;
}

} // namespace testing_support
