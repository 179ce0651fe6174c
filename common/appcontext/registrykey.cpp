/*
 * Maps registry keys onto INI files through QSettings. The constructor normalises the path and
 * picks the file and the group prefix; value and setValue then build the full key with keyOf and
 * convert between RegistryValue and the stored form. storedForm and valueOf must stay each other's
 * inverse for the types in TYPED_FORMS, the table both of them read.
 */
#include "appcontext/registrykey.h"

#include <QSettings>
#include <QStringList>

namespace quillmere::common {

namespace {

const QString PRODUCT_TREE = QStringLiteral("Software/Quillmere/ZQN-SCAN");

const struct
{
    RegistryValue::Type type;
    const char *name;
} TYPED_FORMS[] = {
    {RegistryValue::ExpandString, "REG_EXPAND_SZ"},
    {RegistryValue::Dword, "REG_DWORD"},
};

// "\" and "//" both separate sub-keys; no empty sub-key is left at either end.
QString normalisedPath(const QString &path)
{
    QString normalised = path;
    normalised.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return normalised.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
}

// The added slash keeps a sibling such as Software/Quillmere/ZQN-SCAN2 out of the product's tree.
bool isInProductTree(const QString &path)
{
    return path.compare(PRODUCT_TREE, Qt::CaseInsensitive) == 0
           || path.startsWith(PRODUCT_TREE + QLatin1Char('/'), Qt::CaseInsensitive);
}

// A type missing from TYPED_FORMS, None included, is stored as plain text and so reads back as
// String.
QVariant storedForm(const RegistryValue &value)
{
    for (const auto &form : TYPED_FORMS) {
        if (form.type == value.type)
            return QStringList{QLatin1String(form.name), value.data};
    }
    return value.data;
}

RegistryValue valueOf(const QVariant &stored)
{
    if (stored.userType() == QMetaType::QString)
        return {RegistryValue::String, stored.toString()};
    const QStringList list = stored.userType() == QMetaType::QStringList ? stored.toStringList() : QStringList();
    for (const auto &form : TYPED_FORMS) {
        if (list.size() == 2 && list.front() == QLatin1String(form.name))
            return {form.type, list.back()};
    }
    return {RegistryValue::None, QString()};
}

} // namespace

RegistryKey::RegistryKey(platform::SettingsScope scope, const QString &path)
{
    const QString key = normalisedPath(path);
    if (isInProductTree(key)) {
        m_settings = std::make_unique<QSettings>(
            QString::fromStdString(platform::productSettingsFile(scope, "Quillmere", "ZQN-SCAN")),
            QSettings::IniFormat);
        // Skips the tree and its slash: Software/Quillmere/ZQN-SCAN/Log gives Log. For the tree
        // itself the position lies past the end, so the group is empty and keyOf uses the bare
        // name.
        m_group = key.mid(PRODUCT_TREE.size() + 1);
    } else {
        m_settings =
            std::make_unique<QSettings>(QString::fromStdString(platform::registryFile(scope)), QSettings::IniFormat);
        m_group = key;
    }
    m_settings->setFallbacksEnabled(false);
}

RegistryKey::~RegistryKey() = default;

QString RegistryKey::keyOf(const QString &name) const
{
    return m_group.isEmpty() ? name : m_group + QLatin1Char('/') + name;
}

std::optional<RegistryValue> RegistryKey::value(const QString &name) const
{
    if (!m_settings->contains(keyOf(name)))
        return std::nullopt;
    return valueOf(m_settings->value(keyOf(name)));
}

bool RegistryKey::setValue(const QString &name, const RegistryValue &value)
{
    m_settings->setValue(keyOf(name), storedForm(value));
    // setValue changes only the copy in memory; sync writes the file now, so that status() can
    // report a failed write.
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
}

} // namespace quillmere::common
