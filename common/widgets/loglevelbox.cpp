/*
 * Maps log levels to rows of one table, which both fills the box and picks its selected item.
 */
#include "widgets/loglevelbox.h"

#include <QComboBox>

#include <iterator>

namespace quillmere::widgets {

namespace {

const struct
{
    const char *text;
    int level;
} LEVEL_ITEMS[] = {
    {"0 - OFF", 60000},  {"1 - FATAL", 50000}, {"2 - ERROR", 40000}, {"3 - WARN", 30000},
    {"4 - INFO", 20000}, {"5 - DEBUG", 10000}, {"6 - TRACE", 0},
};

} // namespace

int levelItemIndex(int level)
{
    const int last = static_cast<int>(std::size(LEVEL_ITEMS)) - 1;
    // Needs the table in descending order: 15000 fails at 20000 and stops at index 5; a negative
    // level falls to the last.
    for (int index = 0; index < last; ++index) {
        if (level >= LEVEL_ITEMS[index].level)
            return index;
    }
    return last;
}

void fillLevelBox(QComboBox &box, int level)
{
    for (const auto &item : LEVEL_ITEMS)
        box.addItem(QString::fromLatin1(item.text), item.level);
    box.setCurrentIndex(levelItemIndex(level));
}

} // namespace quillmere::widgets
