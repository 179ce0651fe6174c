/*
 * Finds a program's folders and settings, and turns the logging records stored in the user scope
 * into appenders on the log4cplus root logger. initLogging() runs the whole chain: create the log
 * folder, load the records, let the program add its own, keep copies in the context, attach the
 * enabled ones and set the level. Saving goes the other way, below the same prefix. getMutex()
 * guards the two cached folders and the saving of the configuration, getSecondaryField() guards
 * folder creation, and the level is atomic. The folder methods log their messages after the block
 * that takes the lock.
 */
#include "appcontext/applicationcontextbaselogreg.h"

#include "appcontext/appenderinfostore.h"
#include "appcontext/loggingextensions.h"
#include "appcontext/logtext.h"
#include "appcontext/settingsvalues.h"
#include "platform/knownfolders.h"
#include "utilities/componentlogger.h"
#include "utilities/silentlogging.h"

#include <log4cplus/loggingmacros.h>

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>

#include <map>

namespace quillmere::common {

using logging::AppenderInfo;
using logging::AppenderKind;

namespace {

// Not one of the five kinds, so kindOfClass() finds nothing for it; the data-source set keeps an
// extra last slot for it.
const char NETWORK_APPENDER_CLASS[] = "log4cplus::NetworkAppender";
// Serves both as the settings key and, in getInstallDir(), as the default that marks a missing
// value.
const char INSTALL_DIR_KEY[] = "installDir";
const char DATA_SOURCE_LOG_FILE[] = "/zqnScanDS.log";

ZQN_COMPONENT_LOGGER("appContextLR")

std::optional<QString> toQString(const std::optional<std::string> &text)
{
    if (!text)
        return std::nullopt;
    return QString::fromStdString(*text);
}

// The value in the form the key's type stores it, or nothing when it is not a
// valid value of that type.
using ValidValue = std::optional<QVariant> (*)(const QVariant &);

// Text "12" gives 12, while "abc" or a missing value gives nothing, so the reader falls through to
// its next source.
std::optional<QVariant> validInt(const QVariant &value)
{
    bool converted = false;
    const int number = value.toInt(&converted);
    return converted ? std::optional<QVariant>(number) : std::nullopt;
}

// Empty text counts as missing, so an empty user entry does not hide the machine's value.
std::optional<QVariant> validText(const QVariant &value)
{
    const QString text = value.toString();
    return text.isEmpty() ? std::nullopt : std::optional<QVariant>(text);
}

QVariant readValue(const ApplicationContextBaseLogReg &context, const QString &key, SettingsScope scope)
{
    return context.openSettings(scope)->value(settingsKey(key));
}

// The user-override rule shared by the three typed readers.
QVariant readOverridable(const ApplicationContextBaseLogReg &context, const QString &key, const QVariant &defaultValue,
                         const std::optional<QString> &overrideKey, bool writeBack, ValidValue validValue)
{
    // The permission is read from the machine scope, so a user cannot grant it in their own
    // settings. A missing or false permission skips the user's value and also the write-back.
    const bool userMayOverride = context.readSystemBool(overrideKey);
    if (userMayOverride) {
        if (auto user = validValue(readValue(context, key, SettingsScope::User)))
            return *user;
    }
    // With permission given, a user value "abc" for an int key is passed over; a machine value of
    // 5 then wins over a default of 3, and with `writeBack` the 5 replaces "abc" in the user
    // scope.
    const QVariant result = validValue(readValue(context, key, SettingsScope::Machine)).value_or(defaultValue);
    // A null result is stored as empty text. validText() rejects that on the next read, so the
    // machine's value is looked up again.
    if (userMayOverride && writeBack)
        context.openSettings(SettingsScope::User)->setValue(settingsKey(key), result.isNull() ? QString() : result);
    return result;
}

using SettingsValues = std::map<QString, QVariant>;

SettingsValues valuesOf(const QSettings &settings)
{
    SettingsValues values;
    for (const QString &key : settings.allKeys())
        values[key] = settings.value(key);
    return values;
}

// What Qt could not write is still there for it to write: every key goes back
// to its value, or away.
void putBack(QSettings &settings, const SettingsValues &values)
{
    // Keys that the snapshot lacks are removed first; writing back the old values alone would
    // leave newly added keys in place.
    for (const QString &key : settings.allKeys()) {
        if (values.count(key) == 0)
            settings.remove(key);
    }
    for (const auto &[key, value] : values)
        settings.setValue(key, value);
}

bool isFolder(const QString &path)
{
    return QFileInfo(path).isDir();
}

// What creating the log folder did, logged once its lock is released.
struct FolderCreation
{
    QStringList createdLevels;
    QString failedLevel;
    QString failedIn;
};

// Works from the top down, because mkdir() is asked for one level at a time and needs its parent.
// With folder "/data" and levels "Quillmere", "ZQN-SCAN", "Debug" it goes through
// "/data/Quillmere" and ends at "/data/Quillmere/ZQN-SCAN/Debug". It stops at the first level that
// fails.
FolderCreation createFolderLevels(QString folder, const QStringList &levels)
{
    FolderCreation creation;
    for (const QString &level : levels) {
        const QString path = folder + QLatin1Char('/') + level;
        if (!isFolder(path)) {
            // The second isFolder() check covers another process making the folder between the
            // first check and mkdir(): mkdir() then fails although the folder is there.
            if (!QDir(folder).mkdir(level) && !isFolder(path)) {
                creation.failedLevel = level;
                creation.failedIn = folder;
                return creation;
            }
            creation.createdLevels << level;
        }
        folder = path;
    }
    return creation;
}

// Begins with a separator because it is appended directly to the application-data folder, and has
// none at its end. With the default names it is "/Quillmere/ZQN-SCAN/Debug".
QString logFolderBelowAppData(const ApplicationContextBaseLogReg &context)
{
    return QLatin1Char('/') + QLatin1String(context.getCompanyName()) + QLatin1Char('/')
           + QLatin1String(context.getProductName()) + QLatin1String("/Debug");
}

} // namespace

ApplicationContextBaseLogReg::ApplicationContextBaseLogReg()
{
    logging::registerLoggingExtensions();
    // The class names are set before any configuration is loaded, because
    // getDataSourceAppenderInfo() finds its records by name. Indexes 0 to 4 are the standard
    // kinds, and index 5 is the network appender.
    for (AppenderKind kind : logging::ALL_APPENDER_KINDS) {
        const QString className = QString::fromLatin1(logging::traitsOf(kind).className);
        getAppenderInfo(kind).setAppenderName(className);
        m_dataSourceAppenderInfos[static_cast<int>(kind)].setAppenderName(className);
    }
    m_dataSourceAppenderInfos[logging::ALL_APPENDER_KINDS.size()].setAppenderName(
        QString::fromLatin1(NETWORK_APPENDER_CLASS));
    // Reading the configuration logs before it attaches anything, and a
    // program may never attach anything.
    logging::silenceUnconfiguredLogging();
}

ApplicationContextBaseLogReg::~ApplicationContextBaseLogReg() = default;

// False means that the application-data folder is unknown or that a level of the log folder could
// not be made.
bool ApplicationContextBaseLogReg::init()
{
    return createLogDirectory();
}

// This name and getProductName() select the settings file as well as the log folder, so an
// override moves both.
const char *ApplicationContextBaseLogReg::getCompanyName() const
{
    return "Quillmere";
}

const char *ApplicationContextBaseLogReg::getProductName() const
{
    return "ZQN-SCAN";
}

// "/opt/scan/app.exe" gives "/opt/scan", without the closing separator, which getInstallDir()
// adds. A path without any separator gives nothing.
std::optional<QString> ApplicationContextBaseLogReg::getModuleDirectory() const
{
    const std::optional<QString> path = toQString(platform::executablePath());
    if (!path)
        return std::nullopt;
    const int separator = path->lastIndexOf(QLatin1Char('/'));
    if (separator < 0)
        return std::nullopt;
    return path->left(separator);
}

std::optional<QString> ApplicationContextBaseLogReg::getPropertiesFileName() const
{
    const std::optional<QString> path = toQString(platform::executablePath());
    return path ? propertiesFileNameFor(*path) : std::nullopt;
}

std::optional<QString> ApplicationContextBaseLogReg::propertiesFileNameFor(const QString &executablePath)
{
    // Only the file name is searched: a folder such as "tools.exe.d" must not match.
    const int nameStart = executablePath.lastIndexOf(QLatin1Char('/')) + 1;
    // The extensions are tried in this order and the name is cut at the first match, ignoring
    // case: "/tools.exe.d/scan.DLL" becomes "/tools.exe.d/scan.properties". A name with none of
    // the three gives nothing. Without a separator, lastIndexOf() returns -1, so the search starts
    // at 0.
    for (const char *extension : {".exe", ".dll", ".ds"}) {
        const int found = executablePath.indexOf(QLatin1String(extension), nameStart, Qt::CaseInsensitive);
        if (found >= 0)
            return executablePath.left(found) + QLatin1String(".properties");
    }
    return std::nullopt;
}

void ApplicationContextBaseLogReg::onStandardLoggingConfiguration() {}

SettingsHandle ApplicationContextBaseLogReg::openSettings(SettingsScope scope) const
{
    const std::string file = platform::productSettingsFile(scope, getCompanyName(), getProductName());
    // The group position belongs to the object, so a beginGroup() on one handle does not shift the
    // keys of another.
    auto settings = std::make_shared<QSettings>(QString::fromStdString(file), QSettings::IniFormat);
    settings->setFallbacksEnabled(false);
    return settings;
}

int ApplicationContextBaseLogReg::readIntSetting(const QString &key, int defaultValue, SettingsScope scope) const
{
    // The temporary handle lives until the end of the full expression, so the settings stay open
    // during the call.
    return intValue(*openSettings(scope), key, defaultValue);
}

std::optional<QString> ApplicationContextBaseLogReg::readStringSetting(const QString &key,
                                                                       const std::optional<QString> &defaultValue,
                                                                       SettingsScope scope) const
{
    return stringValue(*openSettings(scope), key, defaultValue);
}

bool ApplicationContextBaseLogReg::readSystemBool(const std::optional<QString> &key) const
{
    if (!key)
        return false;
    const SettingsHandle settings = openSettings(SettingsScope::Machine);
    const QString name = settingsKey(*key);
    // A missing key reads as false, so overriding has to be allowed explicitly.
    return settings->contains(name) && settings->value(name).toBool();
}

int ApplicationContextBaseLogReg::readOverridableInt(const QString &key, int defaultValue,
                                                     const std::optional<QString> &overrideKey, bool writeBack) const
{
    return readOverridable(*this, key, defaultValue, overrideKey, writeBack, validInt).toInt();
}

std::optional<QString> ApplicationContextBaseLogReg::readOverridableString(const QString &key,
                                                                           const std::optional<QString> &defaultValue,
                                                                           const std::optional<QString> &overrideKey,
                                                                           bool writeBack) const
{
    // A null QVariant stands for "no default" on the way in and for "no value" on the way out,
    // which lets text share the reader used for numbers.
    const QVariant value = readOverridable(*this, key, defaultValue ? QVariant(*defaultValue) : QVariant(), overrideKey,
                                           writeBack, validText);
    return value.isNull() ? std::nullopt : std::optional<QString>(value.toString());
}

std::optional<std::string> ApplicationContextBaseLogReg::readOverridableAnsiString(
    const QString &key, const std::optional<std::string> &defaultValue, const std::optional<QString> &overrideKey,
    bool writeBack) const
{
    const std::optional<QString> value = readOverridableString(key, toQString(defaultValue), overrideKey, writeBack);
    return value ? std::optional<std::string>(value->toStdString()) : std::nullopt;
}

void ApplicationContextBaseLogReg::writeSetting(int value, const QString &key) const
{
    openSettings(SettingsScope::User)->setValue(settingsKey(key), value);
}

void ApplicationContextBaseLogReg::writeStringSetting(const std::optional<QString> &text, const QString &key,
                                                      SettingsScope scope) const
{
    openSettings(scope)->setValue(settingsKey(key), text.value_or(QString()));
}

bool ApplicationContextBaseLogReg::saveUserSettings(const std::function<void()> &save) const
{
    // Open across the save, every write of which meets it in Qt's one copy of
    // the file: its status after the writes is whether the file took them.
    const SettingsHandle settings = openSettings(SettingsScope::User);
    // Must be taken before save() runs: afterwards Qt's shared copy already holds the new values,
    // whether or not the file took them.
    const SettingsValues before = valuesOf(*settings);
    save();
    settings->sync();
    // sync() has to come first, since the status tells about a write only once it has been tried.
    // Only AccessError counts as a failed save.
    if (settings->status() != QSettings::AccessError)
        return true;
    putBack(*settings, before);
    return false;
}

std::optional<QString> ApplicationContextBaseLogReg::getAppDataFolder(bool lock)
{
    std::optional<QString> folder;
    {
        // A null mutex makes the locker do nothing, which is how a caller that already holds
        // getMutex() avoids locking it twice.
        QMutexLocker locker(lock ? &getMutex() : nullptr);
        // A failed lookup leaves the cache empty, so the next call asks the platform again.
        if (!m_appDataFolder)
            m_appDataFolder = toQString(platform::localAppDataFolder());
        folder = m_appDataFolder;
    }
    if (!folder)
        LOG4CPLUS_ERROR(logger(), LOG4CPLUS_TEXT("SHGetFolderPath failed!"));
    return folder;
}

bool ApplicationContextBaseLogReg::createLogDirectory()
{
    // This call takes and releases getMutex() before the folder mutex is locked, so the two are
    // not held together here.
    const std::optional<QString> appData = getAppDataFolder();
    if (!appData)
        return false;
    const QStringList levels = {QLatin1String(getCompanyName()), QLatin1String(getProductName()),
                                QLatin1String("Debug")};
    FolderCreation creation;
    {
        QMutexLocker locker(&getSecondaryField());
        creation = createFolderLevels(*appData, levels);
    }
    // Logged outside the lock, because an appender that is writing holds its logger's lock and may
    // itself wait for the context.
    for (const QString &level : creation.createdLevels)
        LOG4CPLUS_DEBUG(logger(), LOG4CPLUS_TEXT("Creating directory ") << level.toStdString());
    // An empty failedLevel is the success mark: createFolderLevels() fills it only where it gives
    // up.
    if (creation.failedLevel.isEmpty())
        return true;
    LOG4CPLUS_FATAL(logger(), LOG4CPLUS_TEXT("Creating directory:")
                                  << creation.failedLevel.toStdString() << " in directory "
                                  << creation.failedIn.toStdString() << " failed!");
    return false;
}

std::optional<QString> ApplicationContextBaseLogReg::getInstallDir(bool lock)
{
    bool fellBack = false;
    std::optional<QString> installDir;
    {
        QMutexLocker locker(lock ? &getMutex() : nullptr);
        if (!m_installDir) {
            const QString key = QLatin1String(INSTALL_DIR_KEY);
            // The key itself is passed as the default, so getting "installDir" back means that the
            // machine scope has no usable value. Without an override key the user scope is not
            // consulted, and nothing is written back.
            m_installDir = readOverridableString(key, key, std::nullopt, false);
            if (m_installDir == key) {
                // Runs while getMutex() is held, so an override of getModuleDirectory() must not
                // lock that mutex.
                m_installDir = getModuleDirectory();
                fellBack = true;
            }
            // Callers can append a file name directly: "/opt/scan" is cached as "/opt/scan/", and
            // a path that already ends in a separator stays as it is. When neither source gives a
            // folder the cache stays empty, and the next call tries again.
            if (m_installDir && !m_installDir->endsWith(QLatin1Char('/')))
                m_installDir->append(QLatin1Char('/'));
        }
        installDir = m_installDir;
    }
    if (fellBack)
        LOG4CPLUS_ERROR(logger(), "Reg Value " << INSTALL_DIR_KEY << " not found, using location of executeable "
                                               << installDir.value_or(QString()).toStdString());
    return installDir;
}

// Loading and saving the level both build on this, so "EntryPoint" gives
// "EntryPoint//Logging//logLevel" in both directions.
QString ApplicationContextBaseLogReg::loggingPrefix(const QString &group)
{
    return group + QLatin1String("//Logging//");
}

std::optional<QString> ApplicationContextBaseLogReg::logFileNameBelowAppData(const QString &relativePath)
{
    const std::optional<QString> appData = getAppDataFolder();
    if (!appData)
        return std::nullopt;
    // The path is joined without adding a separator, so it must begin with one. Backslashes are
    // accepted: "\Logs\a.log" below "/data" becomes "/data/Logs/a.log". The replacement works on a
    // copy because `relativePath` is const.
    return *appData + QString(relativePath).replace(QLatin1Char('\\'), QLatin1Char('/'));
}

std::optional<QString> ApplicationContextBaseLogReg::standardLogFileName()
{
    return logFileNameBelowAppData(getLogFileName());
}

// Returns one record for each of the five kinds, in their fixed order, even when nothing is
// stored. The program's own records are not included; initLogging() adds them through
// setupExtraAppenders().
AppenderInfoList ApplicationContextBaseLogReg::loadLoggingConfiguration(const std::optional<QString> &group)
{
    const SettingsHandle settings = openSettings(SettingsScope::User);
    settings->beginGroup(settingsKey(group.value_or(getSettingsGroup())));
    if (!settings->childGroups().contains(QLatin1String("Logging"))) {
        LOG4CPLUS_INFO(log4cplus::Logger::getRoot(),
                       LOG4CPLUS_TEXT("Logging configuration not found in registry, using standard configuration!"));
        // The hook runs before the kinds are read, and loading then continues: kinds without a
        // stored sub-key get their standard, disabled record.
        onStandardLoggingConfiguration();
    }
    settings->beginGroup(QLatin1String("Logging"));
    AppenderInfoList list;
    for (AppenderKind kind : logging::ALL_APPENDER_KINDS) {
        std::unique_ptr<AppenderInfo> record = readKind(kind, *settings);
        list.push_back(record ? std::move(record) : logging::standardAppenderInfo(kind, standardLogFileName()));
    }
    return list;
}

std::unique_ptr<AppenderInfo> ApplicationContextBaseLogReg::readKind(AppenderKind kind, const QSettings &logging)
{
    // Only file kinds need a default name, so the console and debugger kinds do not trigger the
    // application-data lookup.
    const bool fileKind = logging::traitsOf(kind).hasFileName;
    return logging::readAppenderInfo(logging, kind, fileKind ? standardLogFileName() : std::nullopt);
}

std::unique_ptr<AppenderInfo> ApplicationContextBaseLogReg::readConsoleAppenderInfo(const QSettings &logging)
{
    return readKind(AppenderKind::Console, logging);
}

std::unique_ptr<AppenderInfo> ApplicationContextBaseLogReg::readWin32DebugAppenderInfo(const QSettings &logging)
{
    return readKind(AppenderKind::Win32Debug, logging);
}

std::unique_ptr<AppenderInfo> ApplicationContextBaseLogReg::readFileAppenderInfo(const QSettings &logging)
{
    return readKind(AppenderKind::File, logging);
}

std::unique_ptr<AppenderInfo> ApplicationContextBaseLogReg::readRollingFileAppenderInfo(const QSettings &logging)
{
    return readKind(AppenderKind::RollingFile, logging);
}

std::unique_ptr<AppenderInfo> ApplicationContextBaseLogReg::readDailyRollingFileAppenderInfo(const QSettings &logging)
{
    return readKind(AppenderKind::DailyRollingFile, logging);
}

// Copies the records and leaves ownership with the caller. A record whose class is missing or not
// among the five kinds goes to the program's hook. Entries must not be null.
void ApplicationContextBaseLogReg::setAppenderInfos(const AppenderInfoList &list)
{
    for (const auto &record : list) {
        if (const auto kind = logging::kindOfClass(record->getAppenderName()))
            getAppenderInfo(*kind).copyFrom(*record);
        else
            storeExtraAppenderInfo(*record);
    }
}

// The order matters. The extra appenders join the list before setAppenderInfos(), so that they are
// stored and attached with the rest, and the level is kept in the context before the root logger
// takes it from there. The program's hooks are called on the way, so the object must already be
// the derived one.
void ApplicationContextBaseLogReg::initLogging()
{
    logging::registerLoggingExtensions();
    // The file appenders open their files at once: the folder must exist first,
    // or the first run of a program loses its log.
    createLogDirectory();
    const QString group = getSettingsGroup();
    AppenderInfoList list = loadLoggingConfiguration(group);
    setupExtraAppenders(list, group);
    setAppenderInfos(list);
    setLogLevel(
        readIntSetting(loggingPrefix(group) + QLatin1String("logLevel"), DEFAULT_LOG_LEVEL, SettingsScope::User));
    attachEnabledAppenders(list);
    log4cplus::Logger::getRoot().setLogLevel(getLogLevel());
}

// Uses the level held in the context, so a caller with a new level calls setLogLevel() first. The
// records kept in the context are not changed here; that is the work of setAppenderInfos().
void ApplicationContextBaseLogReg::reconfigureRootLogger(const AppenderInfoList &list)
{
    attachEnabledAppenders(list);
    log4cplus::Logger root = log4cplus::Logger::getRoot();
    root.setLogLevel(getLogLevel());
    // Logged after the exchange, so the line goes to the new appenders.
    LOG4CPLUS_INFO(root, "Logger successfully configured!");
}

void ApplicationContextBaseLogReg::attachEnabledAppenders(const AppenderInfoList &list)
{
    // The appenders are built before the root logger loses its old ones, so
    // that the gap in which other threads' lines go nowhere stays short.
    std::vector<log4cplus::SharedAppenderPtr> appenders;
    for (const auto &record : list) {
        if (!record->isEnabled())
            continue;
        // A record that yields no appender is skipped, and the others are still attached.
        if (log4cplus::SharedAppenderPtr appender = record->createAppender())
            appenders.push_back(appender);
    }
    // With no appender at all, log4cplus would tell standard error that it
    // was never configured.
    if (appenders.empty())
        appenders.push_back(logging::silentAppender());
    log4cplus::Logger root = log4cplus::Logger::getRoot();
    // The old appenders must go before the new ones are added, or the root logger would lose both.
    root.removeAllAppenders();
    for (const auto &appender : appenders)
        root.addAppender(appender);
}

void ApplicationContextBaseLogReg::saveLoggingConfiguration(const AppenderInfoList &list, int level,
                                                            const std::optional<QString> &group)
{
    const QString groupName = group.value_or(getSettingsGroup());
    const QString prefix = loggingPrefix(groupName);
    // Held until the level is written, so two saves cannot mix their records.
    // saveExtraAppenderInfo() therefore runs under this mutex and must not lock it again.
    QMutexLocker locker(&getMutex());
    for (const auto &record : list) {
        if (const auto kind = logging::kindOfClass(record->getAppenderName()))
            writeKind(*kind, prefix, record.get());
        else
            saveExtraAppenderInfo(*record, groupName);
    }
    writeSetting(level, prefix + QLatin1String("logLevel"));
}

// The result says only whether there was a record to write. Whether the file took the values is
// what saveUserSettings() tells.
bool ApplicationContextBaseLogReg::writeKind(AppenderKind kind, const QString &prefix, const AppenderInfo *record)
{
    if (record == nullptr)
        return false;
    logging::writeAppenderInfo(*openSettings(SettingsScope::User), prefix, kind, *record);
    return true;
}

bool ApplicationContextBaseLogReg::writeConsoleAppenderInfo(const QString &prefix, const AppenderInfo *record)
{
    return writeKind(AppenderKind::Console, prefix, record);
}

bool ApplicationContextBaseLogReg::writeWin32DebugAppenderInfo(const QString &prefix, const AppenderInfo *record)
{
    return writeKind(AppenderKind::Win32Debug, prefix, record);
}

bool ApplicationContextBaseLogReg::writeFileAppenderInfo(const QString &prefix, const AppenderInfo *record)
{
    return writeKind(AppenderKind::File, prefix, record);
}

bool ApplicationContextBaseLogReg::writeRollingFileAppenderInfo(const QString &prefix, const AppenderInfo *record)
{
    return writeKind(AppenderKind::RollingFile, prefix, record);
}

bool ApplicationContextBaseLogReg::writeDailyRollingFileAppenderInfo(const QString &prefix, const AppenderInfo *record)
{
    return writeKind(AppenderKind::DailyRollingFile, prefix, record);
}

void ApplicationContextBaseLogReg::setupDataSourceLogging(const AppenderInfoList &list)
{
    // Worked out once for the whole list. With the default names the file is
    // "/Quillmere/ZQN-SCAN/Debug/zqnScanDS.log" below the application-data folder.
    const std::optional<QString> fileName =
        logFileNameBelowAppData(logFolderBelowAppData(*this) + QLatin1String(DATA_SOURCE_LOG_FILE));
    for (const auto &record : list) {
        const std::optional<QString> className = record->getAppenderName();
        AppenderInfo *target = className ? getDataSourceAppenderInfo(*className) : nullptr;
        // Records of a class outside the six data-source slots are left out, as are records
        // without a class name.
        if (target == nullptr)
            continue;
        target->copyFrom(*record);
        const auto kind = logging::kindOfClass(className);
        // Set after copyFrom(), so that the copy cannot replace it. The plain, rolling and daily
        // file records all get this one file; the console, debugger and network records are left
        // as copied.
        if (kind && logging::traitsOf(*kind).hasFileName)
            target->setFileName(fileName);
    }
}

// Returns the context's own record, not a copy, so changes through the reference take effect in
// the stored configuration at once. No lock is taken.
AppenderInfo &ApplicationContextBaseLogReg::getAppenderInfo(AppenderKind kind)
{
    return m_appenderInfos[static_cast<int>(kind)];
}

// Compares without regard to case, as kindOfClass() does. The pointer refers to a member and stays
// valid as long as the context; null means that none of the six slots has this class.
AppenderInfo *ApplicationContextBaseLogReg::getDataSourceAppenderInfo(const QString &className)
{
    for (AppenderInfo &record : m_dataSourceAppenderInfos) {
        if (record.getAppenderName().value_or(QString()).compare(className, Qt::CaseInsensitive) == 0)
            return &record;
    }
    return nullptr;
}

int ApplicationContextBaseLogReg::getLogLevel() const
{
    return m_logLevel;
}

// Changes only the stored value, which is atomic and needs no mutex. The root logger follows at
// the next initLogging() or reconfigureRootLogger().
void ApplicationContextBaseLogReg::setLogLevel(int level)
{
    m_logLevel = level;
}

} // namespace quillmere::common
