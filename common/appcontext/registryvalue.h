#pragma once

#include <QString>

namespace quillmere::common {

// A registry value with its type. The settings files keep a REG_SZ as plain
// text, as every program's settings write and read it, and a value of another
// type as the list "<type name>, <data>", e.g. "REG_EXPAND_SZ, %HOME%/zqn/":
// Qt reads the list back as a list, so it is never taken for a string.
struct RegistryValue
{
    enum Type : quint32 {
        None = 0, // REG_NONE: a stored form this layer does not know
        String = 1, // REG_SZ
        ExpandString = 2, // REG_EXPAND_SZ
        Dword = 4, // REG_DWORD, its number in decimal
    };

    Type type = None;
    QString data;
};

} // namespace quillmere::common
