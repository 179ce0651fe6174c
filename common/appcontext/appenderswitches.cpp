/*
 * Sets every record's enabled flag from the box and its own switch, then returns separate copies;
 * an unticked box disables all six whatever the switches say.
 */
#include "appcontext/appenderswitches.h"

namespace quillmere::common {

AppenderInfoList enabledAsTicked(const GroupRecords &records, const GroupSwitches &onWhenTicked, bool ticked)
{
    AppenderInfoList list;
    for (std::size_t index = 0; index < records.size(); ++index) {
        records[index]->setEnabled(ticked && onWhenTicked[index]);
        auto copy = std::make_unique<logging::AppenderInfo>();
        copy->copyFrom(*records[index]);
        list.push_back(std::move(copy));
    }
    return list;
}

} // namespace quillmere::common
