#pragma once

#include <QString>

namespace testing_support {

// Points this process's machine settings, user settings and application-data
// folder at "machine", "user" and "appdata" in one temporary folder that lives
// until the process ends; for a program context, which reads the folders once.
// Returns that folder.
QString useProcessSettingsFolders();

} // namespace testing_support
