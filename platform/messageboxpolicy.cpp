/*
 * Only the exact value "1" suppresses boxes; unset, empty or "true" does not.
 */
#include "platform/messageboxpolicy.h"

#include <cstdlib>
#include <cstring>

namespace platform {

bool messageBoxesSuppressed()
{
    const char *value = std::getenv("ZQN_NO_MESSAGEBOX");
    return value && std::strcmp(value, "1") == 0;
}

} // namespace platform
