#pragma once

class QComboBox;

namespace quillmere::widgets {

// The item of a level box for a stored log level: the first whose level it
// reaches, so that levels between the items (STATE, PKDBG) take the item below.
int levelItemIndex(int level);
// Fills the box with the seven levels from "0 - OFF" to "6 - TRACE", each
// with its log4cplus level as item data, and selects `level`'s item.
void fillLevelBox(QComboBox &box, int level);

} // namespace quillmere::widgets
