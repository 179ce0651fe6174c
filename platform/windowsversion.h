#pragma once

#include <optional>

// GetVersionExW: the version of Windows the programs run on. Linux is no
// Windows of any version, so ZQN_WINDOWS_VERSION says which one the machine
// stands for, as "major.minor" (such as "5.2"); unset or empty means 10.0.
// Any other value is a call that fails.
namespace platform {

struct WindowsVersion
{
    unsigned major;
    unsigned minor;
};

// Nothing when the call fails.
std::optional<WindowsVersion> windowsVersion();

} // namespace platform
