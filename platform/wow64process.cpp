/*
 * Maps the variable to an answer by exact comparison; "failed" has no branch and reaches the last
 * return like any unknown text.
 */
#include "platform/wow64process.h"

#include <cstdlib>
#include <cstring>

namespace platform {

Wow64Query queryWow64Process()
{
    const char *value = std::getenv("ZQN_WOW64_PROCESS");
    if (value == nullptr || *value == '\0' || std::strcmp(value, "0") == 0)
        return Wow64Query::NotWow64;
    if (std::strcmp(value, "1") == 0)
        return Wow64Query::Wow64;
    if (std::strcmp(value, "absent") == 0)
        return Wow64Query::FunctionAbsent;
    return Wow64Query::CallFailed;
}

} // namespace platform
