/*
 * Keeps the state that the worker's threads share (connection, file transfer, window handle) and
 * the settings behind its logging, name prefix and grace period. States go in and out as whole
 * copies, so changing one field takes a get, an edit and a set; another thread's set in between
 * would be overwritten. The program path and the name prefix are worked out at the first request
 * and then kept.
 */
#include "appcontext/appcontextdatasourceworker.h"

#include "appcontext/settingsvalues.h"

#include <QMutexLocker>
#include <QSettings>

#include <cstdio>

namespace quillmere::zqnscan {

namespace {

constexpr char networkAppenderClass[] = "log4cplus::NetworkAppender";
// Unlike the relay's "EntryPoint//allowUserOverride", the worker's flag has no group.
const QString overrideKey = QStringLiteral("allowUserOverride");
const std::string defaultPrefix = "[ZQN] ";
// Both limits count in seconds; see getHungCallGracePeriod for what happens outside them.
constexpr int defaultGraceSeconds = 10;
constexpr int longestGraceSeconds = 3600;

// A record without a name compares as an empty string and so does not match.
bool isNetworkAppender(const logging::AppenderInfo &record)
{
    return record.getAppenderName().value_or(QString()).compare(QLatin1String(networkAppenderClass),
                                                                Qt::CaseInsensitive)
           == 0;
}

} // namespace

AppContextDataSourceWorker::AppContextDataSourceWorker()
{
    // Called from this constructor's body, where a virtual call already reaches this class's
    // overrides; during the base's construction it would not.
    initLogging();
}

AppContextDataSourceWorker::~AppContextDataSourceWorker() = default;

QString AppContextDataSourceWorker::getLogFileName() const
{
    return QStringLiteral("/Quillmere/ZQN-SCAN/Debug/zqnScanDSW.log");
}

QString AppContextDataSourceWorker::getSettingsGroup() const
{
    return QStringLiteral("dsWorker");
}

void AppContextDataSourceWorker::setupExtraAppenders(common::AppenderInfoList &list, const QString &group)
{
    const common::SettingsHandle settings = openSettings(common::SettingsScope::User);
    settings->beginGroup(common::settingsKey(loggingPrefix(group.isEmpty() ? getSettingsGroup() : group)));
    auto network = std::make_unique<logging::AppenderInfo>();
    network->setAppenderName(QString::fromLatin1(networkAppenderClass));
    // Without its sub-key the appender stays off: the worker's own default.
    network->setEnabled(settings->childGroups().contains(QLatin1String("networkappender"), Qt::CaseSensitive)
                        && common::intValue(*settings, QStringLiteral("networkappender/enabled"), 0) != 0);
    // The record joins the list even when it is off.
    list.push_back(std::move(network));
}

void AppContextDataSourceWorker::storeExtraAppenderInfo(const logging::AppenderInfo &record)
{
    if (isNetworkAppender(record))
        m_networkAppenderInfo.copyFrom(record);
}

void AppContextDataSourceWorker::saveExtraAppenderInfo(const logging::AppenderInfo &record, const QString &group)
{
    if (!isNetworkAppender(record))
        return;
    const common::SettingsHandle settings = openSettings(common::SettingsScope::User);
    settings->beginGroup(common::settingsKey(loggingPrefix(group)));
    // Written as 1 or 0 because setupExtraAppenders reads the key as a number and takes anything
    // but 0 as on.
    settings->setValue(QStringLiteral("networkappender/enabled"), record.isEnabled() ? 1 : 0);
}

WorkerConnectionState AppContextDataSourceWorker::getConnectionState()
{
    return readGuarded(m_connectionState);
}

void AppContextDataSourceWorker::setConnectionState(const WorkerConnectionState &state)
{
    writeGuarded(m_connectionState, state);
}

FileTransferState AppContextDataSourceWorker::getFileTransferState()
{
    return readGuarded(m_fileTransferState);
}

void AppContextDataSourceWorker::setFileTransferState(const FileTransferState &state)
{
    writeGuarded(m_fileTransferState, state);
}

void AppContextDataSourceWorker::removeTemporaryTransferFile()
{
    std::optional<std::string> name;
    {
        QMutexLocker locker(&m_settingsMutex);
        // The swap takes the name out of the shared state under the lock, and the slower file
        // removal follows after the lock is released. A second call finds no name and does
        // nothing.
        name.swap(m_fileTransferState.temporaryFileName);
    }
    // Gone already when a transfer has sent it.
    if (name)
        std::remove(name->c_str());
}

std::uint32_t AppContextDataSourceWorker::getWorkerWindow()
{
    return readGuarded(m_workerWindow);
}

void AppContextDataSourceWorker::setWorkerWindow(std::uint32_t window)
{
    writeGuarded(m_workerWindow, window);
}

std::string AppContextDataSourceWorker::getStatusProgramPath()
{
    QMutexLocker locker(&m_settingsMutex);
    // The lock is held from the check to the return, so two threads cannot both fill the value. A
    // missing folder is kept as an empty string, and the lookup is not repeated.
    if (!m_statusProgramPath) {
        // The installation folder ends in its separator.
        const std::optional<QString> folder = getInstallDir(false);
        m_statusProgramPath = folder ? (*folder + QStringLiteral("zqnprogress")).toStdString() : std::string();
    }
    return *m_statusProgramPath;
}

std::string AppContextDataSourceWorker::getDataSourceNamePrefix()
{
    QMutexLocker locker(&m_settingsMutex);
    // Read once per process: a prefix changed in the settings later has no effect on this worker.
    if (!m_dataSourceNamePrefix)
        m_dataSourceNamePrefix =
            readOverridableAnsiString(QStringLiteral("customPrefix"), defaultPrefix, overrideKey, true)
                .value_or(defaultPrefix);
    return *m_dataSourceNamePrefix;
}

std::chrono::seconds AppContextDataSourceWorker::getHungCallGracePeriod() const
{
    const int seconds =
        readOverridableInt(QStringLiteral("dsWorker//hungCallGracePeriod"), defaultGraceSeconds, overrideKey, false);
    // A value outside 1 to 3600 is replaced by the default, not moved to the nearest limit: 3600
    // stays 3600, while 0 and 3601 both give 10.
    return std::chrono::seconds(seconds >= 1 && seconds <= longestGraceSeconds ? seconds : defaultGraceSeconds);
}

} // namespace quillmere::zqnscan
