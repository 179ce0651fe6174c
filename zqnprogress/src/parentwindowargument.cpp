/*
 * Converts text to a window handle through QString::toInt, yielding 0 on failure.
 */
#include "qtgui/parentwindowargument.h"

HWND parentWindowArgument(const QString &argument)
{
    bool isNumber = false;
    const int handle = argument.toInt(&isNumber);
    return isNumber ? static_cast<HWND>(handle) : 0;
}
