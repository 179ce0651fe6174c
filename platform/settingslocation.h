#pragma once

#include <string>

// Where the registry's two hives live: INI files in a machine folder and a user
// folder. Keys under "Software\<organisation>\<application>" go to
// "<folder>/<organisation>/<application>.ini", every other key to
// "<folder>/registry.ini" under its full key path.
namespace platform {

// The numbers are those the programs use for the scopes.
enum class SettingsScope { User = 0, Machine = 1 };

// ZQN_USER_SETTINGS (else $XDG_CONFIG_HOME, else ~/.config) or
// ZQN_MACHINE_SETTINGS (else /etc/xdg).
std::string settingsFolder(SettingsScope scope);

// The INI file of the keys under "Software\<organisation>\<application>".
std::string productSettingsFile(SettingsScope scope, const std::string &organisation, const std::string &application);

// The INI file of the keys outside the product's tree.
std::string registryFile(SettingsScope scope);

} // namespace platform
