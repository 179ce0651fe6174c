#pragma once

#include "appcontext/applicationcontextbaselogreg.h"

#include <array>

namespace quillmere::common {

// The records of one logging group in the order they are saved: the five
// kinds in their order (console, debugger output, file, rolling file, daily
// rolling file), then the program's own record (network or log window).
using GroupRecords = std::array<logging::AppenderInfo *, 6>;
// Which of them a ticked "Enable ... logging" box switches on.
using GroupSwitches = std::array<bool, 6>;

// Switches the records as the box says and gives the saving copies of them.
AppenderInfoList enabledAsTicked(const GroupRecords &records, const GroupSwitches &onWhenTicked, bool ticked);

} // namespace quillmere::common
