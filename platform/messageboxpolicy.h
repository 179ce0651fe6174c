#pragma once

// Message boxes as MessageBox shows them: their type, whose MB_ICON* bits give
// the icon (MB_OK alone shows none), and whether they may be shown at all:
// not in tests and headless runs (ZQN_NO_MESSAGEBOX=1), where their texts are
// only logged.
namespace platform {

constexpr unsigned MB_OK = 0x00;
constexpr unsigned MB_ICONERROR = 0x10;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONWARNING = 0x30;
constexpr unsigned MB_ICONINFORMATION = 0x40;
constexpr unsigned MB_ICONMASK = 0xF0;

bool messageBoxesSuppressed();

} // namespace platform
