#pragma once

#include <QString>

// The session start-up list: the comma-separated value "StartupPrograms" with
// which every Remote Desktop session starts its programs. Results are reported
// on Qt's debug output, as an installer's log would show them.
class StartupRegistration
{
public:
    // `registryFile` is the machine hive's file of keys outside the product tree.
    explicit StartupRegistration(QString registryFile);

    QString readStartupPrograms() const;
    bool writeStartupPrograms(const QString &list) const;

    static bool containsStartupProgram(const QString &list, const QString &entry, bool endsWith);
    static bool appendStartupProgram(QString &list, const QString &entry);
    static bool removeStartupProgram(QString &list, const QString &entry, bool endsWith);

    // Both return false only when the list had to change and could not be written.
    bool registerStartup(const QString &path) const;
    bool unregisterStartup(const QString &entry, bool endsWith) const;

private:
    QString m_registryFile;
};
