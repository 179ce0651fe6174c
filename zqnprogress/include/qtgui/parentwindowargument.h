#pragma once

#include "platform/windowstypes.h"

#include <QString>

// The window handle the worker passes in decimal; 0 (no parent) for anything
// that is not a signed 32-bit number.
HWND parentWindowArgument(const QString &argument);
