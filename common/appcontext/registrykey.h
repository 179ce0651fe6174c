#pragma once

#include "appcontext/registryvalue.h"
#include "platform/settingslocation.h"

#include <QString>

#include <memory>
#include <optional>

class QSettings;

namespace quillmere::common {

// A key of the registry's machine or user hive, named by its Windows path
// ("SOFTWARE\Quillmere\ZQN-SCAN", "Software\Microsoft\..."). Keys below the
// product's tree, matched without regard to case as Windows does, are in the
// product's settings file; every other key is in the hive's registry.ini under
// its full path.
class RegistryKey
{
public:
    RegistryKey(platform::SettingsScope scope, const QString &path);
    ~RegistryKey();
    RegistryKey(const RegistryKey &) = delete;
    RegistryKey &operator=(const RegistryKey &) = delete;

    // The value with its type; none when the value is absent.
    std::optional<RegistryValue> value(const QString &name) const;
    // False when the hive's file cannot be written.
    bool setValue(const QString &name, const RegistryValue &value);

private:
    QString keyOf(const QString &name) const;

    std::unique_ptr<QSettings> m_settings;
    QString m_group;
};

} // namespace quillmere::common
