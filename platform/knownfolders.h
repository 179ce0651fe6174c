#pragma once

#include <optional>
#include <string>

// The folders a program asks Windows for (shell folders, its own module path),
// as they are found on Linux. Paths are UTF-8 and use "/".
namespace platform {

// The value of an environment variable that names a folder; nothing when it is
// unset or empty.
std::optional<std::string> environmentFolder(const char *name);

// The user's home folder ($HOME, else the password database); nothing when
// neither knows it.
std::optional<std::string> homeFolder();

// The user's desktop folder, where save dialogs start: "Desktop" in the home
// folder when it exists, else the home folder itself, as a Windows desktop
// always exists and Linux has none by default. Nothing when there is no home.
std::optional<std::string> desktopFolder();

// The user's local application-data folder (ZQN_APPDATA_DIR, else
// $XDG_DATA_HOME, else ~/.local/share), created when missing. Nothing when it
// cannot be found or created.
std::optional<std::string> localAppDataFolder();

// The full path of the running executable; nothing when it cannot be read.
std::optional<std::string> executablePath();

} // namespace platform
