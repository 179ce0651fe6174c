/*
 * Gives tests a program context that keeps its appenders in plain lists, and settings that live in
 * temporary INI files. A test fills `extras` before the base asks for extra appenders, and looks
 * at the two string lists afterwards to see what was saved or stored. TemporarySettings sets its
 * environment variables in its constructor, so it has to exist before code that reads them.
 */
#pragma once

#include "appcontext/applicationcontextbaselogreg.h"

#include <QByteArray>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdlib>

namespace testing_support {

using quillmere::common::AppenderInfoList;
using quillmere::logging::AppenderInfo;

// A program context as small as the base allows; its extra-appender hooks
// record what they are given.
class TestContext : public quillmere::common::ApplicationContextBaseLogReg
{
public:
    explicit TestContext(QString group = QStringLiteral("EntryPoint"))
        : m_group(std::move(group))
    {}

    QMutex &getMutex() override { return m_mutex; }
    QMutex &getSecondaryField() override { return m_secondaryMutex; }
    QString getLogFileName() const override { return QStringLiteral("/Quillmere/ZQN-SCAN/Debug/zqnTest.log"); }
    QString getSettingsGroup() const override { return m_group; }

    void saveExtraAppenderInfo(const AppenderInfo &record, const QString &group) override
    {
        // An appender "File" saved for group "EntryPoint" is recorded as "File@EntryPoint"; one
        // without a name as "@EntryPoint".
        savedExtras << record.getAppenderName().value_or(QString()) + QLatin1Char('@') + group;
    }
    void setupExtraAppenders(AppenderInfoList &list, const QString &) override
    {
        // Hands over copies, because the list owns its records; `extras` stays intact and can
        // serve another call. The group is ignored.
        for (const auto &extra : extras) {
            auto record = std::make_unique<AppenderInfo>();
            record->copyFrom(*extra);
            list.push_back(std::move(record));
        }
    }
    void storeExtraAppenderInfo(const AppenderInfo &record) override
    {
        storedExtras << record.getAppenderName().value_or(QString());
    }

    AppenderInfoList extras;
    QStringList savedExtras;
    QStringList storedExtras;

private:
    QString m_group;
    QMutex m_mutex;
    QMutex m_secondaryMutex;
};

// Points the machine scope, the user scope and the application-data folder at
// fresh temporary folders for the life of the object.
class TemporarySettings
{
public:
    TemporarySettings()
    {
        // setenv copies its string, so the temporary behind qPrintable need not outlive the
        // statement.
        setenv("ZQN_MACHINE_SETTINGS", qPrintable(path("machine")), 1);
        setenv("ZQN_USER_SETTINGS", qPrintable(path("user")), 1);
        setenv("ZQN_APPDATA_DIR", qPrintable(path("appdata")), 1);
    }

    QString path(const char *name) const { return m_root.path() + QLatin1Char('/') + QLatin1String(name); }
    // For the scope "user" this is <root>/user/Quillmere/ZQN-SCAN.ini.
    QString productFile(const char *scope) const { return path(scope) + QStringLiteral("/Quillmere/ZQN-SCAN.ini"); }

    void writeMachine(const QString &key, const QVariant &value) const { write("machine", key, value); }
    void writeUser(const QString &key, const QVariant &value) const { write("user", key, value); }
    QVariant readUser(const QString &key) const
    {
        // A key that was never written gives an invalid QVariant; userContains tells that apart
        // from a stored value.
        return QSettings(productFile("user"), QSettings::IniFormat).value(key);
    }
    bool userContains(const QString &key) const
    {
        return QSettings(productFile("user"), QSettings::IniFormat).contains(key);
    }

private:
    void write(const char *scope, const QString &key, const QVariant &value) const
    {
        // The temporary QSettings writes its change out when it is destroyed at the end of this
        // statement, so the file is up to date on return.
        QSettings(productFile(scope), QSettings::IniFormat).setValue(key, value);
    }

    QTemporaryDir m_root;
};

} // namespace testing_support
