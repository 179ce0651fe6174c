/*
 * Builds the paths of the settings files: an environment variable can move either scope's folder,
 * and the file functions only append names to it, without checking that anything exists there.
 */
#include "platform/settingslocation.h"

#include "platform/knownfolders.h"

namespace platform {

namespace {

// Qt's user scope: the XDG configuration folder.
std::string userSettingsFolder()
{
    if (auto folder = environmentFolder("ZQN_USER_SETTINGS"))
        return *folder;
    if (auto folder = environmentFolder("XDG_CONFIG_HOME"))
        return *folder;
    return homeFolder().value_or(std::string()) + "/.config";
}

// Qt's system scope on Debian.
std::string machineSettingsFolder()
{
    return environmentFolder("ZQN_MACHINE_SETTINGS").value_or("/etc/xdg");
}

} // namespace

std::string settingsFolder(SettingsScope scope)
{
    return scope == SettingsScope::User ? userSettingsFolder() : machineSettingsFolder();
}

std::string productSettingsFile(SettingsScope scope, const std::string &organisation, const std::string &application)
{
    // For the machine scope with no override, "Org" and "App" give "/etc/xdg/Org/App.ini".
    return settingsFolder(scope) + "/" + organisation + "/" + application + ".ini";
}

std::string registryFile(SettingsScope scope)
{
    return settingsFolder(scope) + "/registry.ini";
}

} // namespace platform
