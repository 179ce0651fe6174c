/*
 * Sets up, for as long as the object lives, one of two conditions that keep user settings from
 * being written: a file-size limit, or a settings path that leads through a plain file.
 */
#include "support/unwritablesettings.h"

#include <QFile>

namespace testing_support {

UnwritableUserSettings::UnwritableUserSettings(Way way)
{
    if (way == Way::FileSizeLimited) {
        m_limit.emplace(1);
        return;
    }
    QFile blocker(m_folder.filePath(QStringLiteral("blocker")));
    // Opening for writing creates the file, which must exist to block the path below.
    blocker.open(QIODevice::WriteOnly);
    m_userFolder.emplace("ZQN_USER_SETTINGS", blocker.fileName() + QStringLiteral("/user"));
}

const char *wayName(UnwritableUserSettings::Way way)
{
    return way == UnwritableUserSettings::Way::FileSizeLimited ? "FileSizeLimited" : "FolderIsAFile";
}

void PrintTo(UnwritableUserSettings::Way way, std::ostream *out)
{
    *out << wayName(way);
}

} // namespace testing_support
