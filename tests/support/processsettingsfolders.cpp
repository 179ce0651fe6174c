/*
 * Creates three folders in a static temporary folder and names them in environment variables. Call
 * it before anything reads those variables; later calls return the same folder.
 */
#include "support/processsettingsfolders.h"

#include <QDir>
#include <QTemporaryDir>

namespace testing_support {

QString useProcessSettingsFolders()
{
    static QTemporaryDir folder;
    for (const char *name : {"machine", "user", "appdata"})
        QDir(folder.path()).mkpath(QString::fromLatin1(name));
    qputenv("ZQN_MACHINE_SETTINGS", folder.filePath(QStringLiteral("machine")).toUtf8());
    qputenv("ZQN_USER_SETTINGS", folder.filePath(QStringLiteral("user")).toUtf8());
    qputenv("ZQN_APPDATA_DIR", folder.filePath(QStringLiteral("appdata")).toUtf8());
    return folder.path();
}

} // namespace testing_support
