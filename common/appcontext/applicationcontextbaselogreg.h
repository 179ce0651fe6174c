#pragma once

#include "appcontext/appenderinfo.h"
#include "appcontext/appenderkind.h"
#include "platform/settingslocation.h"
#include "utilities/sharedptr.h"

#include <QMutex>
#include <QSettings>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillmere::common {

using AppenderInfoList = std::vector<std::unique_ptr<logging::AppenderInfo>>;
using SettingsScope = platform::SettingsScope;

// What every program with settings shares: its settings in the registry (a
// machine and a user scope, where the machine scope may allow the user to
// override a value), its folders, and a logging configuration stored in the
// user scope below "<group>//Logging//".
//
// A program context calls initLogging() at the end of its own constructor:
// the configuration depends on the program's overrides, which a base
// constructor cannot call yet.
class ApplicationContextBaseLogReg
{
public:
    static constexpr int DEFAULT_LOG_LEVEL = 20000; // INFO

    ApplicationContextBaseLogReg();
    virtual ~ApplicationContextBaseLogReg();
    ApplicationContextBaseLogReg(const ApplicationContextBaseLogReg &) = delete;
    ApplicationContextBaseLogReg &operator=(const ApplicationContextBaseLogReg &) = delete;

    // Guards the cached folders; the program context owns it.
    virtual QMutex &getMutex() = 0;
    // Held while the log folder is created.
    virtual QMutex &getSecondaryField() = 0;
    virtual bool init();
    virtual const char *getCompanyName() const;
    virtual const char *getProductName() const;
    // The program's log file below the local application-data folder, beginning
    // with a separator, e.g. "/Quillmere/ZQN-SCAN/Debug/zqnScanEntryP.log".
    virtual QString getLogFileName() const = 0;
    virtual std::optional<QString> getModuleDirectory() const;
    virtual std::optional<QString> getPropertiesFileName() const;
    virtual void onStandardLoggingConfiguration();
    // "EntryPoint", "dsWorker", "EndPoint", "ScanTest".
    virtual QString getSettingsGroup() const = 0;
    // The hooks for the appender classes a program adds to the five standard ones.
    virtual void saveExtraAppenderInfo(const logging::AppenderInfo &record, const QString &group) = 0;
    virtual void setupExtraAppenders(AppenderInfoList &list, const QString &group) = 0;
    virtual void storeExtraAppenderInfo(const logging::AppenderInfo &record) = 0;

    // Settings. Every call opens its own settings object, so any thread may call.
    SettingsHandle openSettings(SettingsScope scope) const;
    int readIntSetting(const QString &key, int defaultValue, SettingsScope scope) const;
    std::optional<QString> readStringSetting(const QString &key, const std::optional<QString> &defaultValue,
                                             SettingsScope scope) const;
    bool readSystemBool(const std::optional<QString> &key) const;
    // The user's value when the machine's `overrideKey` allows overriding and
    // the user holds a valid one; else the machine's value or the default, which
    // `writeBack` then stores for the user.
    int readOverridableInt(const QString &key, int defaultValue, const std::optional<QString> &overrideKey,
                           bool writeBack) const;
    std::optional<QString> readOverridableString(const QString &key, const std::optional<QString> &defaultValue,
                                                 const std::optional<QString> &overrideKey, bool writeBack) const;
    std::optional<std::string> readOverridableAnsiString(const QString &key,
                                                         const std::optional<std::string> &defaultValue,
                                                         const std::optional<QString> &overrideKey,
                                                         bool writeBack) const;
    void writeSetting(int value, const QString &key) const;
    void writeStringSetting(const std::optional<QString> &text, const QString &key, SettingsScope scope) const;
    // Runs `save`, which writes the user's settings, and tells whether what it
    // wrote reached their file. When it did not, the settings read again as the
    // file holds them: Qt would go on reading the values it could not write,
    // and write them at a later save that can, as if they had been saved.
    bool saveUserSettings(const std::function<void()> &save) const;

    // Folders. `lock` false when the caller already holds getMutex().
    std::optional<QString> getAppDataFolder(bool lock = true);
    bool createLogDirectory();
    // The installation folder, ending in a separator: "installDir" of the
    // machine scope, else the executable's folder; none when neither is known.
    std::optional<QString> getInstallDir(bool lock = true);
    // "<folder>/<name>.exe" -> "<folder>/<name>.properties" (also ".dll", ".ds").
    static std::optional<QString> propertiesFileNameFor(const QString &executablePath);

    // Logging configuration.
    AppenderInfoList loadLoggingConfiguration(const std::optional<QString> &group = std::nullopt);
    std::unique_ptr<logging::AppenderInfo> readConsoleAppenderInfo(const QSettings &logging);
    std::unique_ptr<logging::AppenderInfo> readWin32DebugAppenderInfo(const QSettings &logging);
    std::unique_ptr<logging::AppenderInfo> readFileAppenderInfo(const QSettings &logging);
    std::unique_ptr<logging::AppenderInfo> readRollingFileAppenderInfo(const QSettings &logging);
    std::unique_ptr<logging::AppenderInfo> readDailyRollingFileAppenderInfo(const QSettings &logging);
    void setAppenderInfos(const AppenderInfoList &list);
    void initLogging();
    void saveLoggingConfiguration(const AppenderInfoList &list, int level,
                                  const std::optional<QString> &group = std::nullopt);
    // Gives the root logger an appender for every enabled record, and the
    // current level. Takes no mutex of the context: an appender that is
    // writing holds the root logger's lock, and may wait for the context.
    void reconfigureRootLogger(const AppenderInfoList &list);
    bool writeConsoleAppenderInfo(const QString &prefix, const logging::AppenderInfo *record);
    bool writeWin32DebugAppenderInfo(const QString &prefix, const logging::AppenderInfo *record);
    bool writeFileAppenderInfo(const QString &prefix, const logging::AppenderInfo *record);
    bool writeRollingFileAppenderInfo(const QString &prefix, const logging::AppenderInfo *record);
    bool writeDailyRollingFileAppenderInfo(const QString &prefix, const logging::AppenderInfo *record);
    // Keeps the records of the log of the events that data sources and workers
    // send; every file among them writes to zqnScanDS.log.
    void setupDataSourceLogging(const AppenderInfoList &list);

    // The loaded configuration, which the settings dialogs change.
    logging::AppenderInfo &getAppenderInfo(logging::AppenderKind kind);
    // The data-source set: the five kinds and "log4cplus::NetworkAppender".
    logging::AppenderInfo *getDataSourceAppenderInfo(const QString &className);
    int getLogLevel() const;
    void setLogLevel(int level);

    // "<group>//Logging//"
    static QString loggingPrefix(const QString &group);

private:
    std::unique_ptr<logging::AppenderInfo> readKind(logging::AppenderKind kind, const QSettings &logging);
    bool writeKind(logging::AppenderKind kind, const QString &prefix, const logging::AppenderInfo *record);
    std::optional<QString> standardLogFileName();
    std::optional<QString> logFileNameBelowAppData(const QString &relativePath);
    std::optional<QString> fillAppDataCache();
    std::optional<QString> fillInstallDirCache();
    void attachEnabledAppenders(const AppenderInfoList &list);

    std::optional<QString> m_installDir;
    std::optional<QString> m_appDataFolder;
    logging::AppenderInfo m_appenderInfos[logging::ALL_APPENDER_KINDS.size()];
    logging::AppenderInfo m_dataSourceAppenderInfos[logging::ALL_APPENDER_KINDS.size() + 1];
    std::atomic<int> m_logLevel{DEFAULT_LOG_LEVEL};
};

} // namespace quillmere::common
