/*
 * Adds programs to and removes them from a comma-separated start-up list kept in an INI file.
 * registerStartup and unregisterStartup read the whole list, change it in memory with the helpers
 * and write it back only if it changed. Both return true when there was nothing to do, so false
 * means that the wanted state was not reached.
 */
#include "helpers/startupregistration.h"

#include <QDebug>
#include <QSettings>
#include <QStringList>

#include <algorithm>

namespace {

const QString startupProgramsKey =
    QStringLiteral("SYSTEM/CurrentControlSet/Control/Terminal Server/Wds/rdpwd/StartupPrograms");

// Ends-with matching is done on whole path components, so that removing
// "zqnrelay.exe" keeps another program called "myzqnrelay.exe".
bool elementMatches(const QString &element, const QString &entry, bool endsWith)
{
    const QString candidate = element.trimmed().toLower();
    const QString wanted = entry.toLower();
    if (candidate == wanted)
        return true;
    if (!endsWith)
        return false;
    return candidate.endsWith(QLatin1Char('\\') + wanted) || candidate.endsWith(QLatin1Char('/') + wanted);
}

} // namespace

StartupRegistration::StartupRegistration(QString registryFile)
    : m_registryFile(std::move(registryFile))
{}

QString StartupRegistration::readStartupPrograms() const
{
    const QSettings settings(m_registryFile, QSettings::IniFormat);
    const QVariant stored = settings.value(startupProgramsKey);
    // A hand-written value without quotes reads as a list of its elements:
    // its text is those elements joined by the list's own separator.
    const QString value =
        stored.userType() == QMetaType::QStringList ? stored.toStringList().join(QLatin1Char(',')) : stored.toString();
    qDebug().noquote() << "GetValue:" + value;
    return value;
}

bool StartupRegistration::writeStartupPrograms(const QString &list) const
{
    {
        QSettings settings(m_registryFile, QSettings::IniFormat);
        settings.setValue(startupProgramsKey, list);
        // Forces the write now, so that status() reports a failure to store the file.
        settings.sync();
        if (settings.status() != QSettings::NoError)
            return false;
    }
    // Success means that the list reads back exactly as it was given, not just that no error was
    // reported.
    return readStartupPrograms() == list;
}

bool StartupRegistration::containsStartupProgram(const QString &list, const QString &entry, bool endsWith)
{
    const QStringList elements = list.split(QLatin1Char(','));
    return std::any_of(elements.begin(), elements.end(),
                       [&](const QString &element) { return elementMatches(element, entry, endsWith); });
}

// Compares whole paths, so the same program name in another folder is added as a further entry.
// The list is left untouched when false is returned.
bool StartupRegistration::appendStartupProgram(QString &list, const QString &entry)
{
    if (containsStartupProgram(list, entry, false))
        return false;
    // A comma in front of the first entry would create an empty element.
    if (!list.isEmpty())
        list += QLatin1Char(',');
    list += entry;
    return true;
}

// Drops every matching element and keeps the others as written, blanks included.
bool StartupRegistration::removeStartupProgram(QString &list, const QString &entry, bool endsWith)
{
    if (!containsStartupProgram(list, entry, endsWith))
        return false;
    QStringList kept;
    for (const QString &element : list.split(QLatin1Char(','))) {
        if (elementMatches(element, entry, endsWith))
            continue;
        // Empty elements go only while nothing has been kept: removing "a" from ",a,b" gives "b",
        // but removing "b" from "a,,b" gives "a,".
        if (element.isEmpty() && kept.isEmpty())
            continue;
        kept << element;
    }
    list = kept.join(QLatin1Char(','));
    return true;
}

bool StartupRegistration::registerStartup(const QString &path) const
{
    // The list has no escape for its separator: a path with a comma would be
    // stored as two broken entries.
    if (path.contains(QLatin1Char(','))) {
        qDebug() << "Register failed.";
        return false;
    }
    QString list = readStartupPrograms();
    if (!appendStartupProgram(list, path)) {
        qDebug() << "Already registered.";
        return true;
    }
    const bool written = writeStartupPrograms(list);
    qDebug() << (written ? "Register succeeded." : "Register failed.");
    return written;
}

bool StartupRegistration::unregisterStartup(const QString &entry, bool endsWith) const
{
    QString list = readStartupPrograms();
    // An entry that is not in the list counts as success, and the file is not written.
    if (!removeStartupProgram(list, entry, endsWith)) {
        qDebug() << "Not registered.";
        return true;
    }
    const bool written = writeStartupPrograms(list);
    qDebug() << (written ? "UnRegister succeeded." : "UnRegister failed.");
    return written;
}
