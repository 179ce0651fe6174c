#pragma once

#include <functional>

namespace testing_support {

// Processes the thread's Qt events until `condition` holds; false after 10 s.
bool processEventsUntil(const std::function<bool()> &condition);

} // namespace testing_support
