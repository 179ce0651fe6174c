/*
 * Keeps the relay's shared settings, tunnel client and window events behind one context object.
 * Settings are read on first use and cached under the settings mutex until clearRuntimeState. The
 * tunnel client is guarded by the state mutex, but opening, dropping or shutting it down takes it
 * out of the context first, under the reconnect mutex. Threads report to the GUI through posted
 * events, guarded by the event mutex. Where both are needed, the reconnect mutex is taken before
 * the state mutex; keep that order.
 */
#include "appcontext/appcontexttunnelentrypoint.h"

#include "appcontext/connectionevent.h"
#include "appcontext/guievent.h"
#include "widgets/loggingevent.h"
#include "appcontext/loglineswaitingevent.h"
#include "appcontext/settingsvalues.h"
#include "appcontext/uiappenderrecord.h"
#include "connection/connectionclientbase.h"
#include "connection/connectionclienttcpip.h"
#include "connection/partialpacketbudget.h"
#include "helpers/connectionfactory.h"
#include "helpers/tunnelopener.h"
#include "utilities/componentlogger.h"
#include "widgets/uiloggerappender.h"
#include "zqntwaintunnel/syncedpacketqueue.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QScopedValueRollback>
#include <QSettings>
#include <algorithm>
#include <log4cplus/loggingmacros.h>

ZQN_COMPONENT_LOGGER("appContextLR")

namespace quillmere::zqnscan {

namespace {

// The ID under which a failed reconnect deactivates the data sources again.
constexpr std::uint32_t TunnelConnectionId = 1;

const QString overrideKey = QStringLiteral("EntryPoint//allowUserOverride");
const char compressionMethodKey[] = "EntryPoint//compressionMethod";
const char jpegQualityKey[] = "EntryPoint//jpegQualityLevel";
const char gzipLevelKey[] = "EntryPoint//gzipCompressionLevel";
const char packetStallPeriodKey[] = "EntryPoint//packetStallPeriod";
const std::string defaultPrefix = "[ZQN] ";
constexpr std::size_t VirtualChannelNameLength = 7;
constexpr char networkAppenderClass[] = "log4cplus::NetworkAppender";

// Forces a level into zlib's range, where -1 asks for the default and 9 is the strongest: 12
// becomes 9, and -5 becomes -1.
int limitedGzipLevel(int level)
{
    return std::clamp(level, -1, 9);
}

bool isConnected(const connection::ConnectionClientBase &client)
{
    return client.getConnection() && client.getConnection()->isConnected();
}

// A disconnected session gets the virtual channel back: a TCP client, whether
// configured or made for a redirection, is replaced by an unopened channel client.
AppContextTunnelEntryPoint::ClientPtr withoutTcpClient(AppContextTunnelEntryPoint::ClientPtr client)
{
    // The cast of a null client also gives null, so an empty pointer comes back unchanged instead
    // of being replaced.
    if (!dynamic_cast<connection::ConnectionClientTcpIp *>(client.get()))
        return client;
    client->shutdown();
    return createTunnelClient(QStringLiteral("ConnectionTunnelEntryPointClient"), QStringLiteral("VirtualChannel"));
}

bool isDataSourceGroup(const QString &group)
{
    return group.compare(QLatin1String("dataSource"), Qt::CaseInsensitive) == 0;
}

} // namespace

AppContextTunnelEntryPoint::AppContextTunnelEntryPoint()
{
    initLogging();
}

AppContextTunnelEntryPoint::~AppContextTunnelEntryPoint() = default;

bool AppContextTunnelEntryPoint::init()
{
    // The list is passed along: the stored configuration fills it, setupExtraAppenders adds its
    // records, and then setupDataSourceLogging gets the whole. Adding records after that last call
    // would leave them out.
    common::AppenderInfoList list = loadLoggingConfiguration(QStringLiteral("dataSource"));
    setupExtraAppenders(list, QStringLiteral("dataSource"));
    setupDataSourceLogging(list);
    return true;
}

QString AppContextTunnelEntryPoint::getLogFileName() const
{
    return QStringLiteral("/Quillmere/ZQN-SCAN/Debug/zqnScanEntryP.log");
}

QString AppContextTunnelEntryPoint::getSettingsGroup() const
{
    return QStringLiteral("EntryPoint");
}

// Adds the window's appender for whatever group is given, and the network appender for the
// data-source group alone. The settings are opened in user scope, the same place
// saveExtraAppenderInfo writes to.
void AppContextTunnelEntryPoint::setupExtraAppenders(common::AppenderInfoList &list, const QString &group)
{
    const common::SettingsHandle settings = openSettings(common::SettingsScope::User);
    settings->beginGroup(common::settingsKey(loggingPrefix(group)));
    list.push_back(common::readUiAppenderRecord(*settings));

    if (!isDataSourceGroup(group))
        return;
    auto network = std::make_unique<logging::AppenderInfo>();
    network->setAppenderName(QString::fromLatin1(networkAppenderClass));
    // With no networkappender group in the settings the appender is on. Once the group exists its
    // enabled value decides, and a missing value counts as 0, which is off.
    network->setEnabled(!settings->childGroups().contains(QLatin1String("networkappender"))
                        || common::intValue(*settings, QStringLiteral("networkappender/enabled"), 0) != 0);
    list.push_back(std::move(network));
}

// Keeps a copy of the two kinds of record that setupExtraAppenders makes and ignores others. A
// record without a name is compared as empty text, so it is not taken for the network appender.
void AppContextTunnelEntryPoint::storeExtraAppenderInfo(const logging::AppenderInfo &record)
{
    const QString name = record.getAppenderName().value_or(QString());
    if (common::isUiAppenderRecord(record))
        m_uiAppenderInfo.copyFrom(record);
    else if (name.compare(QLatin1String(networkAppenderClass), Qt::CaseInsensitive) == 0)
        m_networkAppenderInfo.copyFrom(record);
}

void AppContextTunnelEntryPoint::saveExtraAppenderInfo(const logging::AppenderInfo &record, const QString &group)
{
    const QString name = record.getAppenderName().value_or(QString());
    const common::SettingsHandle settings = openSettings(common::SettingsScope::User);
    settings->beginGroup(common::settingsKey(loggingPrefix(group)));
    if (common::isUiAppenderRecord(record)) {
        common::writeUiAppenderRecord(*settings, record, common::UiPatternKeeping::Always);
    } else if (isDataSourceGroup(group)
               && name.compare(QLatin1String(networkAppenderClass), Qt::CaseInsensitive) == 0) {
        // Writing the value also creates the networkappender group, so from then on the stored 1
        // or 0 decides and the default of being on no longer applies.
        settings->setValue(QStringLiteral("networkappender/enabled"), record.isEnabled() ? 1 : 0);
    }
}

bool AppContextTunnelEntryPoint::isUserOverrideAllowed() const
{
    QMutexLocker locker(&m_settingsMutex);
    return readSystemBool(overrideKey);
}

// Read afresh on each call, so a changed machine setting takes effect without clearRuntimeState.
// Zero and negative values fall back to the built-in period.
std::chrono::milliseconds AppContextTunnelEntryPoint::getPacketStallPeriod() const
{
    const std::chrono::milliseconds builtIn = connection::PartialPacketBudget::DefaultStallPeriod;
    QMutexLocker locker(&m_settingsMutex);
    const int configured = readIntSetting(QString::fromLatin1(packetStallPeriodKey), static_cast<int>(builtIn.count()),
                                          common::SettingsScope::Machine);
    return configured > 0 ? std::chrono::milliseconds(configured) : builtIn;
}

// The cache passed in must be a member guarded by the settings mutex, which is locked here. If the
// read gives no value the cache stays empty: the caller gets empty text, and the next call reads
// again.
QString AppContextTunnelEntryPoint::readCachedMachineText(std::optional<QString> &cache, const char *key,
                                                          const char *defaultValue)
{
    QMutexLocker locker(&m_settingsMutex);
    if (!cache)
        cache = readStringSetting(QString::fromLatin1(key), QString::fromLatin1(defaultValue),
                                  common::SettingsScope::Machine);
    return cache.value_or(QString());
}

// Works like readCachedMachineText for numbers, but reads through readOverridableInt with the
// override key. The value is cached as read, without a range check, so a getter that needs a limit
// applies it to the result.
int AppContextTunnelEntryPoint::readCachedOverridableInt(std::optional<int> &cache, const char *key, int defaultValue)
{
    QMutexLocker locker(&m_settingsMutex);
    if (!cache)
        cache = readOverridableInt(QString::fromLatin1(key), defaultValue, overrideKey, true);
    return *cache;
}

QString AppContextTunnelEntryPoint::getConnectionMethodTunnelClient()
{
    return readCachedMachineText(m_tunnelClientMethod, "EntryPoint//ConnectionMethodTunnelClient", "VirtualChannel");
}

QString AppContextTunnelEntryPoint::getConnectionMethodDataSourceServer()
{
    return readCachedMachineText(m_dataSourceServerMethod, "EntryPoint//ConnectionMethodDataSourceServer", "Pipe");
}

QString AppContextTunnelEntryPoint::getServerPipeName()
{
    return readCachedMachineText(m_serverPipeName, "EntryPoint//Pipe//ServerPipeName", "zqnScanEntryPoint");
}

std::string AppContextTunnelEntryPoint::getVirtualChannelName()
{
    QMutexLocker locker(&m_settingsMutex);
    if (!m_virtualChannelName) {
        // A missing value becomes empty text here and is cached as such, unlike in
        // readCachedMachineText, which would read again.
        const QString name = readStringSetting(QStringLiteral("EntryPoint//VirtualChannel//VirtualChannelName"),
                                               QStringLiteral("ZQNSCAN"), common::SettingsScope::Machine)
                                 .value_or(QString());
        // The cut comes after the conversion to 8-bit text, so the limit counts bytes and not
        // characters. The default, ZQNSCAN, is exactly seven bytes and stays whole.
        m_virtualChannelName = name.toLocal8Bit().left(VirtualChannelNameLength).toStdString();
    }
    return *m_virtualChannelName;
}

QString AppContextTunnelEntryPoint::getClientAddressToConnect()
{
    QMutexLocker locker(&m_settingsMutex);
    if (!m_clientAddress)
        m_clientAddress = readOverridableString(QStringLiteral("EntryPoint//TcpIp//ClientAddressToConnect"),
                                                QStringLiteral("127.0.0.1"), overrideKey, true);
    return m_clientAddress.value_or(QString());
}

int AppContextTunnelEntryPoint::getClientPortToConnect()
{
    return readCachedOverridableInt(m_clientPort, "EntryPoint//TcpIp//ClientPortToConnect", 59001);
}

int AppContextTunnelEntryPoint::getServerPort()
{
    return readCachedOverridableInt(m_serverPort, "EntryPoint//TcpIp//ServerPort", 59003);
}

// The new value reaches the cache in either case but the settings only when the override is
// allowed. Without it, a JPEG quality set to 60 is returned as 60 until clearRuntimeState, after
// which the getter reads the old setting again.
void AppContextTunnelEntryPoint::storeOverridableInt(std::optional<int> &cache, const char *key, int value)
{
    QMutexLocker locker(&m_settingsMutex);
    // The flag is read here directly: its getter would take the mutex held already.
    if (readSystemBool(overrideKey))
        writeSetting(value, QString::fromLatin1(key));
    cache = value;
}

int AppContextTunnelEntryPoint::getCompressionMethod()
{
    return readCachedOverridableInt(m_compressionMethod, compressionMethodKey, 1);
}

int AppContextTunnelEntryPoint::getJpegQualityLevel()
{
    return readCachedOverridableInt(m_jpegQualityLevel, jpegQualityKey, 80);
}

int AppContextTunnelEntryPoint::getGzipCompressionLevel()
{
    // Limited on reading as well as in the setter, because the settings may hold a number outside
    // the range and the cache keeps it as it was read.
    return limitedGzipLevel(readCachedOverridableInt(m_gzipCompressionLevel, gzipLevelKey, -1));
}

void AppContextTunnelEntryPoint::setCompressionMethod(int method)
{
    storeOverridableInt(m_compressionMethod, compressionMethodKey, method);
}

void AppContextTunnelEntryPoint::setJpegQualityLevel(int quality)
{
    storeOverridableInt(m_jpegQualityLevel, jpegQualityKey, quality);
}

void AppContextTunnelEntryPoint::setGzipCompressionLevel(int level)
{
    storeOverridableInt(m_gzipCompressionLevel, gzipLevelKey, limitedGzipLevel(level));
}

// Makes the next call of each cached getter read the settings again. A value that
// storeOverridableInt put only in the cache is lost here.
void AppContextTunnelEntryPoint::clearRuntimeState()
{
    QMutexLocker locker(&m_settingsMutex);
    m_compressionMethod.reset();
    m_jpegQualityLevel.reset();
    m_gzipCompressionLevel.reset();
    m_clientPort.reset();
    m_serverPort.reset();
    m_clientAddress.reset();
    m_serverPipeName.reset();
    m_tunnelClientMethod.reset();
    m_dataSourceServerMethod.reset();
    m_virtualChannelName.reset();
}

// A flag that was never written reads as 0 and so as off; any other number than 0 is on. Nothing
// is cached.
bool AppContextTunnelEntryPoint::readUserFlag(const QString &key) const
{
    return readIntSetting(key, 0, common::SettingsScope::User) != 0;
}

void AppContextTunnelEntryPoint::writeUserFlag(const QString &key, bool enabled)
{
    writeSetting(enabled ? 1 : 0, key);
}

bool AppContextTunnelEntryPoint::isAppLoggingEnabled() const
{
    return readUserFlag(loggingPrefix(getSettingsGroup()) + QLatin1String("appLogging"));
}

bool AppContextTunnelEntryPoint::isDisplayLoggingEnabled() const
{
    return readUserFlag(loggingPrefix(getSettingsGroup()) + QLatin1String("displayLogging"));
}

bool AppContextTunnelEntryPoint::isDsLoggingEnabled() const
{
    // This flag lies under the data source's logging prefix, while the application and display
    // flags lie under the prefix of this context's own group. The setters must use the same
    // prefixes.
    return readUserFlag(loggingPrefix(QStringLiteral("dataSource")) + QLatin1String("dsLogging"));
}

void AppContextTunnelEntryPoint::setAppLoggingEnabled(bool enabled)
{
    writeUserFlag(loggingPrefix(getSettingsGroup()) + QLatin1String("appLogging"), enabled);
}

void AppContextTunnelEntryPoint::setDisplayLoggingEnabled(bool enabled)
{
    writeUserFlag(loggingPrefix(getSettingsGroup()) + QLatin1String("displayLogging"), enabled);
}

void AppContextTunnelEntryPoint::setDsLoggingEnabled(bool enabled)
{
    writeUserFlag(loggingPrefix(QStringLiteral("dataSource")) + QLatin1String("dsLogging"), enabled);
}

void AppContextTunnelEntryPoint::setClient(ClientPtr client)
{
    // Declared outside the locked block so that the replaced client is destroyed after the state
    // mutex is released. Its destructor may then reach code that takes this mutex without a
    // deadlock.
    ClientPtr previous;
    {
        QMutexLocker locker(&m_stateMutex);
        previous = std::exchange(m_client, std::move(client));
    }
}

// Hands ownership to the caller and leaves the context without a client. Whoever wants the client
// kept must give it back with setClient.
AppContextTunnelEntryPoint::ClientPtr AppContextTunnelEntryPoint::takeClient()
{
    QMutexLocker locker(&m_stateMutex);
    return std::move(m_client);
}

QString AppContextTunnelEntryPoint::getConnectionStateText()
{
    QMutexLocker locker(&m_stateMutex);
    // The lock is held to the end of the method, so setClient cannot replace and destroy the
    // client while its connection is being read. While a reconnect has the client out, the text is
    // "Not Connected".
    const connection::ConnectionBase *tunnel = m_client ? m_client->getConnection() : nullptr;
    if (!tunnel || !tunnel->isConnected())
        return QStringLiteral("Not Connected");
    // A TCP client drives a byte stream, a virtual-channel client a channel's messages.
    return tunnel->handle().kind() == platform::Handle::Kind::Message ? QStringLiteral("Virtual Channel")
                                                                      : QStringLiteral("TcpIp");
}

bool AppContextTunnelEntryPoint::hasConnectedClient() const
{
    QMutexLocker locker(&m_stateMutex);
    return m_client && isConnected(*m_client);
}

// The client is out of the context while it opens: the window reads the
// context's client for its label, and the opening replaces its connection.
// A relay that started while the add-in did not answer has no client: it makes
// one of the configured method, as its start-up did, and drops it again when
// the tunnel does not open.
bool AppContextTunnelEntryPoint::tryReconnect()
{
    // Held for the whole attempt. Otherwise shutdownClient or dropTunnelClient on another thread
    // would find no client, and this attempt could put a newly opened one back after they had
    // finished.
    QMutexLocker reconnecting(&m_reconnectMutex);
    // The window stays alive during the handshake and may ask again on this
    // thread, where the client is out of the context.
    if (m_reconnecting || hasConnectedClient())
        return true;
    // Restores the flag on each way out, including an exception, so that one failed attempt cannot
    // block later ones. True returned above also covers an attempt still under way and does not
    // prove that the tunnel is up.
    const QScopedValueRollback<bool> underWay(m_reconnecting, true);
    ClientPtr client = takeClient();
    if (!client) {
        client = createTunnelClientOrLog(getConnectionMethodTunnelClient(), logger());
        // A client made here is not kept on failure, so the context is left as it was found and
        // the next attempt reads the connection method again.
        return client && openClient(std::move(client), false);
    }
    // The ended tunnel's threads have told their data sources; none may touch
    // the connection that opens now.
    client->stopThreads();
    return openClient(std::move(client), true);
}

// Takes over the client, which the opener receives by reference and may replace. Success returns
// from inside the try block; a refused open and a caught exception both go on to
// endFailedReconnect, which needs whatever client is left.
bool AppContextTunnelEntryPoint::openClient(ClientPtr client, bool keepOnFailure)
{
    bool result = false;
    try {
        if (TunnelOpener(HandshakeOccasion::Reconnect).open(client)) {
            // The reference is taken before the move empties the pointer; the object itself lives
            // on in the context. The client is put there before its threads start, so a
            // setTunnelState call made once they run finds it.
            connection::ConnectionClientBase &opened = *client;
            setClient(std::move(client));
            postConnectionEvent();
            opened.startThreads();
            return true;
        }
    } catch (const VersionRefusedException &exception) {
        LOG4CPLUS_FATAL(logger(), common::exceptionText(exception));
        client = withoutTcpClient(std::move(client));
    } catch (const std::exception &exception) {
        LOG4CPLUS_FATAL(logger(), common::exceptionText(exception));
    } catch (...) {
        // Of no kind that says what failed: not counted as a failure.
        LOG4CPLUS_FATAL(logger(), "Exception caught!");
        result = true;
    }
    endFailedReconnect(std::move(client), keepOnFailure);
    return result;
}

// Sources that the failed handshake registered again have no tunnel to reach
// them: left active, their requests would wait for a writer that never runs.
// A client kept stays not connected, for the next try.
void AppContextTunnelEntryPoint::endFailedReconnect(ClientPtr client, bool keepClient)
{
    // Done whether or not a client is left, since sources can be registered even when the client
    // is gone.
    m_dataSourceManager.deactivate(TunnelConnectionId);
    if (client && client->getConnection()) {
        client->closeConnection();
        client->getConnection()->setConnected(0);
    }
    // None when a redirection's client could not be made, or when the tunnel
    // was already back in the context as its threads failed to start.
    if (client && keepClient)
        setClient(std::move(client));
    // Posted after the client is back, so a window that reacts by reading the state text sees the
    // final state. A client that is not kept is destroyed when this method returns.
    postConnectionEvent();
}

// Marks the current connection up or down and, on request, drops the client of a lost tunnel. The
// request to drop is ignored when the new state is connected. Without a client only the window is
// told.
void AppContextTunnelEntryPoint::setTunnelState(bool connected, bool dropClient)
{
    {
        // Locked for this block only. dropTunnelClient takes the reconnect mutex and then this one
        // through takeClient, so calling it with this mutex held would lock itself out and reverse
        // the order used by tryReconnect.
        QMutexLocker locker(&m_stateMutex);
        if (m_client && m_client->getConnection())
            m_client->getConnection()->setConnected(connected ? 1 : 0);
    }
    if (!connected && dropClient)
        dropTunnelClient();
    // The label belongs to the GUI thread: the window refreshes it on the event.
    postConnectionEvent();
}

// The tunnel reader, stopped here, tells every data-source connection and
// marks the sources inactive before it ends.
void AppContextTunnelEntryPoint::dropTunnelClient()
{
    QMutexLocker reconnecting(&m_reconnectMutex);
    ClientPtr client = takeClient();
    if (!client)
        return;
    client->stopThreads();
    // A virtual-channel client goes back as the same object with its threads stopped; a TCP client
    // is exchanged for a new channel client. Either way a later tryReconnect can start from it.
    setClient(withoutTcpClient(std::move(client)));
}

void AppContextTunnelEntryPoint::shutdownClient()
{
    // Waits for a reconnect on another thread to finish, so the client it put back is shut down
    // too. The client is not returned to the context, and a later tryReconnect would make a new
    // one.
    QMutexLocker reconnecting(&m_reconnectMutex);
    ClientPtr client = takeClient();
    // Both tunnel clients stop their threads first in their shutdown.
    if (client)
        client->shutdown();
}

std::string AppContextTunnelEntryPoint::getDataSourceNamePrefix() const
{
    QMutexLocker locker(&m_stateMutex);
    // The default applies only until a prefix is set. An empty prefix counts as set and is
    // returned as empty.
    return m_dataSourceNamePrefix.value_or(defaultPrefix);
}

void AppContextTunnelEntryPoint::setDataSourceNamePrefix(const std::string &prefix)
{
    QMutexLocker locker(&m_stateMutex);
    m_dataSourceNamePrefix = prefix;
}

void AppContextTunnelEntryPoint::setClientHostName(const QString &name)
{
    QMutexLocker locker(&m_stateMutex);
    m_clientHostName = name;
}

void AppContextTunnelEntryPoint::setClientHostSid(const QString &sid)
{
    QMutexLocker locker(&m_stateMutex);
    m_clientHostSid = sid;
}

void AppContextTunnelEntryPoint::setClientVersion(const std::array<std::uint16_t, 4> &version)
{
    QMutexLocker locker(&m_stateMutex);
    m_clientVersion = version;
}

// A new receiver has not been told of the waiting lines; an event posted to the
// old one went with it.
void AppContextTunnelEntryPoint::setApplication(QCoreApplication *application)
{
    QMutexLocker locker(&m_eventMutex);
    m_application = application;
    m_loggingEventsAnnounced = false;
    announceLoggingEvents();
}

void AppContextTunnelEntryPoint::setMainWindow(QObject *window)
{
    QMutexLocker locker(&m_eventMutex);
    m_mainWindow = window;
    // Lines logged before the window existed are announced now. With a null window they stay
    // queued until a receiver is set.
    m_loggingEventsAnnounced = false;
    announceLoggingEvents();
}

// The caller must hold the event mutex. Events need both the application and the window, so
// clearing either one stops the posting.
QObject *AppContextTunnelEntryPoint::eventReceiver() const
{
    return m_application ? m_mainWindow : nullptr;
}

// The answer can be outdated as soon as the lock is released, so it serves only to avoid taking
// counts for nobody. postToWindow checks again before it posts.
bool AppContextTunnelEntryPoint::hasEventReceiver() const
{
    QMutexLocker locker(&m_eventMutex);
    return eventReceiver() != nullptr;
}

void AppContextTunnelEntryPoint::postToWindow(std::unique_ptr<QEvent> event)
{
    // Check and post happen under one lock, so setMainWindow cannot exchange the window in
    // between. Qt owns a posted event, hence the release; without a window the pointer deletes the
    // event.
    QMutexLocker locker(&m_eventMutex);
    if (QObject *window = eventReceiver())
        QCoreApplication::postEvent(window, event.release());
}

// The counts are taken outside the event mutex: the registry and the queues have
// mutexes of their own, and the queues log under theirs. Without a window
// nothing is taken, so the counts grow into the next event.
void AppContextTunnelEntryPoint::postConnectionEvent()
{
    if (!hasEventReceiver())
        return;
    postToWindow(std::make_unique<ConnectionEvent>(m_connectionRegistry.getActiveConnections(),
                                                   m_connectionRegistry.takeNewConnections()));
}

// Sends the traffic of the forwarder queue and the client queue since the last event, bytes first
// and then packets. Taking a delta resets it, so another caller of these methods would take
// numbers away from the window.
void AppContextTunnelEntryPoint::postGuiEvent()
{
    if (!hasEventReceiver())
        return;
    postToWindow(std::make_unique<GuiEvent>(getForwarderQueue()->takeByteDelta(), getClientQueue()->takeByteDelta(),
                                            static_cast<std::uint32_t>(getForwarderQueue()->takePacketDelta()),
                                            static_cast<std::uint32_t>(getClientQueue()->takePacketDelta())));
}

void AppContextTunnelEntryPoint::postLoggingEvent(const QString &text, int level)
{
    auto event = std::make_unique<LoggingEvent>(text, level);
    QMutexLocker locker(&m_eventMutex);
    m_loggingEvents.push_back(std::move(event));
    // One line is added per call, so removing one is enough to keep the limit. When the log view's
    // row count is exceeded the oldest line goes, which also bounds the memory used while no
    // window takes them.
    if (m_loggingEvents.size() > log4cplus::UILoggerAppender::LogViewRows)
        m_loggingEvents.pop_front();
    announceLoggingEvents();
}

std::deque<std::unique_ptr<LoggingEvent>> AppContextTunnelEntryPoint::takeLoggingEvents()
{
    QMutexLocker locker(&m_eventMutex);
    // The flag is cleared under the same lock that empties the queue, so a line logged right
    // afterwards is announced by a new event and cannot be left waiting unnoticed.
    m_loggingEventsAnnounced = false;
    return std::exchange(m_loggingEvents, {});
}

// The caller must hold the event mutex. At most one announcement is outstanding: three lines
// logged before the window takes them cause one event, and takeLoggingEvents then returns all
// three.
void AppContextTunnelEntryPoint::announceLoggingEvents()
{
    QObject *window = eventReceiver();
    if (!window || m_loggingEventsAnnounced || m_loggingEvents.empty())
        return;
    QCoreApplication::postEvent(window, new LogLinesWaitingEvent);
    m_loggingEventsAnnounced = true;
}

} // namespace quillmere::zqnscan
