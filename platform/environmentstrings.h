#pragma once

#include <string>

// ExpandEnvironmentStrings: every "%NAME%" of a defined variable is replaced by
// its value; a name that is not defined stays as written, percent signs and all.
namespace platform {

std::string expandEnvironmentStrings(const std::string &text);

} // namespace platform
