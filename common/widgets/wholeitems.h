#pragma once

class QComboBox;

namespace quillmere::widgets {

// Keeps the box at least as wide as its longest item, now and after items
// change: a layout short of room then widens its window instead of cutting
// the text the box shows.
void showItemsWhole(QComboBox &box);

} // namespace quillmere::widgets
