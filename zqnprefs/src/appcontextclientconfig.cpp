/*
 * Serves the tunnel settings from optional members that the first getter call fills, under
 * m_settingsMutex, and reads the logging flags and levels afresh at each call. The constructor
 * loads two sets of logging records, the workers' and those of "EndPoint", and adds a network
 * record to each before handing it to the base class. The tunnel setters change the stored setting
 * and the cached value together; forgetTunnelSettings drops the cached values so that the stored
 * ones count again.
 */
#include "appcontext/appcontextclientconfig.h"

#include "appcontext/settingsvalues.h"

#include <QMutexLocker>

namespace quillmere::zqnscan {

namespace {

using common::SettingsScope;

const QString OVERRIDE_KEY = QStringLiteral("EndPoint//allowUserOverride");
const char METHOD_KEY[] = "EndPoint//ConnectionMethodTunnel";
const char ADDRESS_KEY[] = "EndPoint//TcpIp//TunnelServerAddress";
const char PORT_KEY[] = "EndPoint//TcpIp//TunnelServerPort";
const QString APP_LOGGING_KEY = QStringLiteral("EndPoint//Logging//appLogging");
const QString DS_LOGGING_KEY = QStringLiteral("EndPoint//Logging//dsLogging");
const QString WORKER_GROUP = QStringLiteral("dsWorker");
const char NETWORK_APPENDER_CLASS[] = "log4cplus::NetworkAppender";

// A record without a name compares as an empty string and so is not a network record.
bool isNetworkAppender(const logging::AppenderInfo &record)
{
    return record.getAppenderName().value_or(QString()).compare(QLatin1String(NETWORK_APPENDER_CLASS),
                                                                Qt::CaseInsensitive)
           == 0;
}

// An empty group name stands for "EndPoint", so the hooks below build the same prefix for both.
QString groupOrEndPoint(const QString &group)
{
    return group.isEmpty() ? QStringLiteral("EndPoint") : group;
}

} // namespace

AppContextClientConfig::AppContextClientConfig()
{
    m_endPointNetworkAppenderInfo.setAppenderName(QString::fromLatin1(NETWORK_APPENDER_CLASS));
    loadWorkerLogging();
    loadEndPointLogging();
}

AppContextClientConfig::~AppContextClientConfig() = default;

// The workers' records, with their files in zqnScanDS.log, as the dialog saves
// them for the workers to read.
void AppContextClientConfig::loadWorkerLogging()
{
    common::AppenderInfoList list = loadLoggingConfiguration(WORKER_GROUP);
    // The network record must be in the list before the list is handed on, or the workers' set
    // would lack it.
    setupExtraAppenders(list, WORKER_GROUP);
    setupDataSourceLogging(list);
}

void AppContextClientConfig::loadEndPointLogging()
{
    common::AppenderInfoList list = loadLoggingConfiguration();
    setupExtraAppenders(list, getSettingsGroup());
    setAppenderInfos(list);
}

QString AppContextClientConfig::getLogFileName() const
{
    return QStringLiteral("/Quillmere/ZQN-SCAN/Debug/zqnScanCC.log");
}

QString AppContextClientConfig::getSettingsGroup() const
{
    return QStringLiteral("EndPoint");
}

// Writes the flag that setupExtraAppenders reads back; records of other classes pass through here
// untouched.
void AppContextClientConfig::saveExtraAppenderInfo(const logging::AppenderInfo &record, const QString &group)
{
    if (!isNetworkAppender(record))
        return;
    writeSetting(record.isEnabled() ? 1 : 0,
                 loggingPrefix(groupOrEndPoint(group)) + QLatin1String("networkappender//enabled"));
}

void AppContextClientConfig::setupExtraAppenders(common::AppenderInfoList &list, const QString &group)
{
    const common::SettingsHandle settings = openSettings(SettingsScope::User);
    // The handle is used directly here, so the prefix goes through settingsKey and the key below
    // has a single slash, unlike the doubled ones given to writeSetting.
    settings->beginGroup(common::settingsKey(loggingPrefix(groupOrEndPoint(group))));
    auto network = std::make_unique<logging::AppenderInfo>();
    network->setAppenderName(QString::fromLatin1(NETWORK_APPENDER_CLASS));
    // Without a "networkappender" group the record starts enabled. Once the group exists its
    // "enabled" value decides: 1 enables, 0 disables, and a missing value counts as 0.
    network->setEnabled(!settings->childGroups().contains(QLatin1String("networkappender"))
                        || common::intValue(*settings, QStringLiteral("networkappender/enabled"), 0) != 0);
    list.push_back(std::move(network));
}

// Only the pass of the group "EndPoint" comes here: the workers' network record
// is the data-source record of its class.
void AppContextClientConfig::storeExtraAppenderInfo(const logging::AppenderInfo &record)
{
    // The values are copied into the member instead of keeping the record's address, so the
    // reference from getEndPointNetworkAppenderInfo does not depend on the list's lifetime.
    if (isNetworkAppender(record))
        m_endPointNetworkAppenderInfo.copyFrom(record);
}

// Read once and then kept for the life of the object: forgetTunnelSettings does not reset it, and
// no setter here changes it.
bool AppContextClientConfig::isUserOverrideAllowed()
{
    QMutexLocker locker(&m_settingsMutex);
    if (!m_userOverride)
        m_userOverride = readSystemBool(OVERRIDE_KEY);
    return *m_userOverride;
}

// Shared by the connection method and the address, which pass their own cache in. The lock covers
// both the test and the read, so two callers cannot fill the same cache at once.
QString AppContextClientConfig::readCachedText(std::optional<QString> &cache, const char *key, const char *defaultValue,
                                               bool writeBack)
{
    QMutexLocker locker(&m_settingsMutex);
    if (!cache)
        cache =
            readOverridableString(QString::fromLatin1(key), QString::fromLatin1(defaultValue), OVERRIDE_KEY, writeBack);
    // If the read left no value, the caller gets an empty string and the next call reads again.
    return cache.value_or(QString());
}

QString AppContextClientConfig::getConnectionMethodTunnel()
{
    return readCachedText(m_connectionMethod, METHOD_KEY, "VirtualChannel", false);
}

QString AppContextClientConfig::getTunnelServerAddress()
{
    return readCachedText(m_serverAddress, ADDRESS_KEY, "autoresolve", true);
}

int AppContextClientConfig::getTunnelServerPort()
{
    QMutexLocker locker(&m_settingsMutex);
    if (!m_serverPort)
        m_serverPort =
            readOverridableInt(QString::fromLatin1(PORT_KEY), DEFAULT_TUNNEL_SERVER_PORT, OVERRIDE_KEY, true);
    return *m_serverPort;
}

// The cache takes the text whether or not the write reached the settings. After a failed save,
// forgetTunnelSettings must therefore run before the values are shown again.
void AppContextClientConfig::storeText(std::optional<QString> &cache, const char *key, const QString &text)
{
    QMutexLocker locker(&m_settingsMutex);
    writeStringSetting(text, QString::fromLatin1(key), SettingsScope::User);
    cache = text;
}

void AppContextClientConfig::setConnectionMethodTunnel(const QString &method)
{
    storeText(m_connectionMethod, METHOD_KEY, method);
}

void AppContextClientConfig::setTunnelServerAddress(const QString &address)
{
    storeText(m_serverAddress, ADDRESS_KEY, address);
}

void AppContextClientConfig::setTunnelServerPort(int port)
{
    QMutexLocker locker(&m_settingsMutex);
    writeSetting(port, QString::fromLatin1(PORT_KEY));
    m_serverPort = port;
}

// Needed after a failed save, when the caches hold values that were never stored.
void AppContextClientConfig::forgetTunnelSettings()
{
    QMutexLocker locker(&m_settingsMutex);
    m_connectionMethod.reset();
    m_serverAddress.reset();
    m_serverPort.reset();
}

// A missing flag reads as 0, so logging counts as off until it is switched on; a value other than
// 0 counts as on.
bool AppContextClientConfig::isAppLoggingEnabled() const
{
    return readIntSetting(APP_LOGGING_KEY, 0, SettingsScope::User) != 0;
}

bool AppContextClientConfig::isDsLoggingEnabled() const
{
    return readIntSetting(DS_LOGGING_KEY, 0, SettingsScope::User) != 0;
}

void AppContextClientConfig::setAppLoggingEnabled(bool enabled)
{
    writeSetting(enabled ? 1 : 0, APP_LOGGING_KEY);
}

void AppContextClientConfig::setDsLoggingEnabled(bool enabled)
{
    writeSetting(enabled ? 1 : 0, DS_LOGGING_KEY);
}

// The group goes into the prefix as given: an empty one is not replaced by "EndPoint" as in the
// appender hooks. A group without a stored level gets DEFAULT_LOG_LEVEL.
int AppContextClientConfig::getGroupLogLevel(const QString &group) const
{
    return readIntSetting(loggingPrefix(group) + QLatin1String("logLevel"), DEFAULT_LOG_LEVEL, SettingsScope::User);
}

} // namespace quillmere::zqnscan
