#pragma once

#include <QSettings>
#include <QString>

#include <optional>

namespace quillmere::common {

// A registry key as Qt names it: "\" and "//" both separate sub-keys.
QString settingsKey(const QString &key);

// The value as an integer; the default when it is absent or not a number.
int intValue(const QSettings &settings, const QString &key, int defaultValue);

// The value as text; the default when it is absent or empty.
std::optional<QString> stringValue(const QSettings &settings, const QString &key,
                                   const std::optional<QString> &defaultValue);

} // namespace quillmere::common
