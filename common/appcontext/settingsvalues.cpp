/*
 * Reads integers and texts from QSettings under keys that may contain backslashes, with the
 * caller's default as the fallback.
 */
#include "appcontext/settingsvalues.h"

namespace quillmere::common {

QString settingsKey(const QString &key)
{
    QString normalised = key;
    return normalised.replace(QLatin1Char('\\'), QLatin1Char('/'));
}

int intValue(const QSettings &settings, const QString &key, int defaultValue)
{
    bool converted = false;
    const int value = settings.value(settingsKey(key)).toInt(&converted);
    // The flag, not the number, decides: a stored 0 is returned as 0 and is not taken for a
    // missing value.
    return converted ? value : defaultValue;
}

std::optional<QString> stringValue(const QSettings &settings, const QString &key,
                                   const std::optional<QString> &defaultValue)
{
    const QString value = settings.value(settingsKey(key)).toString();
    return value.isEmpty() ? defaultValue : value;
}

} // namespace quillmere::common
