#pragma once

#include <QString>

// A session with a Windows directory of its own finds no DSM and no virtual
// data source there. At every start the relay fills it: ten numbered copies of
// the virtual data source, where the DSM finds sources, and the DSM's files
// and its texts in each language from the system Windows directory. A copy is
// replaced only by a strictly newer version, texts not at all; nothing is ever
// removed.
class UserWinDirPrepare
{
public:
    // The data source is the file of that name in `installDir`, which ends
    // with a separator.
    UserWinDirPrepare(QString dataSourceFileName, QString installDir);

    // Each failing step is logged and the rest goes on.
    void prepare() const;
    // Whether the system Windows directory holds the DSM.
    bool isTwainDsmPresent() const;

private:
    void createFolders() const;
    bool installServer2003DsmFix(const QString &target) const;
    void copyLanguageFiles() const;
    QString dataSourceFolder() const;

    QString m_dataSourceFileName;
    QString m_installDir;
    QString m_systemWindowsDirectory;
    QString m_userWindowsDirectory;
    bool m_private;
};
