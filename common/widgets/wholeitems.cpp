/*
 * The Minimum policy turns the size hint, which AdjustToContents derives from the items, into a
 * lower bound.
 */
#include "widgets/wholeitems.h"

#include <QComboBox>

namespace quillmere::widgets {

void showItemsWhole(QComboBox &box)
{
    box.setSizeAdjustPolicy(QComboBox::AdjustToContents);
    box.setSizePolicy(QSizePolicy::Minimum, box.sizePolicy().verticalPolicy());
}

} // namespace quillmere::widgets
