#pragma once

#include "twain/twaintypes.h"

#include <cstring>
#include <string_view>

// The text of a TWAIN string field: up to its NUL, and never past its 34 bytes,
// since a source may fill the field to its last byte and leave out the NUL.
inline std::string_view twainString(const TW_STR32 &field)
{
    return std::string_view(field, strnlen(field, sizeof(TW_STR32)));
}
