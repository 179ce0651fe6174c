#pragma once

// Whether message boxes may be shown: not in tests and headless runs
// (ZQN_NO_MESSAGEBOX=1), where their texts are only logged.
namespace platform {

bool messageBoxesSuppressed();

} // namespace platform
