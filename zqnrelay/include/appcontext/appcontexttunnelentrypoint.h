#pragma once

#include "appcontext/applicationcontextbaselogreg.h"
#include "appcontext/singletonbase.h"
#include "connection/applicationcontextbasezqnscan.h"
#include "datasourcemanager/connectionregistry.h"
#include "datasourcemanager/datasourcemanagerentrypoint.h"

#include <QMutex>
#include <QRecursiveMutex>
#include <QString>
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

class QEvent;
class QObject;
class QCoreApplication;
class LoggingEvent;

namespace quillmere::connection {
class ConnectionClientBase;
}

namespace quillmere::zqnscan {

// The relay's process-wide context: the two queues between the data sources and
// the tunnel, the registries, the settings, the tunnel client, what the client
// told about itself, and the bridge from every thread to the main window.
//
// Lock discipline: the reconnect mutex comes first and is never taken by a
// tunnel thread, which a holder may wait for. The state mutex guards the tunnel client and the client's
// facts and may be held while the base logs. The event mutex guards the window
// and application pointers and the held log events; it is a leaf, never held
// while logging or while taking another lock, because the window's log appender
// takes it from inside log4cplus.
class AppContextTunnelEntryPoint : public common::SingletonBase<AppContextTunnelEntryPoint>,
                                   public common::ApplicationContextBaseZqnScan,
                                   public common::ApplicationContextBaseLogReg
{
public:
    using ClientPtr = std::unique_ptr<connection::ConnectionClientBase>;

    ~AppContextTunnelEntryPoint() override;

    // ApplicationContextBaseLogReg
    QMutex &getMutex() override { return m_stateMutex; }
    QMutex &getSecondaryField() override { return m_secondMutex; }
    bool init() override;
    QString getLogFileName() const override;
    QString getSettingsGroup() const override;
    void saveExtraAppenderInfo(const logging::AppenderInfo &record, const QString &group) override;
    void setupExtraAppenders(common::AppenderInfoList &list, const QString &group) override;
    void storeExtraAppenderInfo(const logging::AppenderInfo &record) override;
    // The record of the window's log appender, of the group "EntryPoint".
    logging::AppenderInfo &getUiAppenderInfo() { return m_uiAppenderInfo; }

    ConnectionRegistry &getConnectionRegistry() { return m_connectionRegistry; }
    DataSourceManagerEntryPoint &getDataSourceManager() { return m_dataSourceManager; }

    // Settings, read once and then served from memory until clearRuntimeState.
    bool isUserOverrideAllowed() const;
    QString getConnectionMethodTunnelClient();
    QString getConnectionMethodDataSourceServer();
    std::string getVirtualChannelName();
    QString getClientAddressToConnect();
    int getClientPortToConnect();
    QString getServerPipeName();
    int getServerPort();
    int getCompressionMethod();
    int getJpegQualityLevel();
    int getGzipCompressionLevel();
    // How long a data source's packet in progress may keep its room while
    // other packets wait for room (see PartialPacketBudget); the built-in
    // period for a value below 1 ms.
    std::chrono::milliseconds getPacketStallPeriod() const;
    void setCompressionMethod(int method);
    void setJpegQualityLevel(int quality);
    void setGzipCompressionLevel(int level);
    void clearRuntimeState();
    bool isAppLoggingEnabled() const;
    bool isDisplayLoggingEnabled() const;
    bool isDsLoggingEnabled() const;
    void setAppLoggingEnabled(bool enabled);
    void setDisplayLoggingEnabled(bool enabled);
    void setDsLoggingEnabled(bool enabled);

    // The tunnel client; the context owns it from setClient on.
    void setClient(ClientPtr client);
    ClientPtr takeClient();
    // "TcpIp", "Virtual Channel" or "Not Connected".
    QString getConnectionStateText();
    // Opens the tunnel client again and repeats the handshake, when it is not
    // connected; without a client, makes one of the configured method. The
    // tunnel threads start on success. False when that failed: a client that
    // was there stays for the next try, one made here goes again.
    bool tryReconnect();
    // Marks the tunnel as (not) connected and lets the window refresh its
    // label. Dropping the client (a session disconnect) stops the tunnel
    // threads, and puts a fresh virtual-channel client in a TCP client's place.
    void setTunnelState(bool connected, bool dropClient = false);
    // Stops the tunnel threads, shuts the client down and deletes it.
    void shutdownClient();

    // What the client reported in its tunnel information answer.
    std::string getDataSourceNamePrefix() const;
    void setDataSourceNamePrefix(const std::string &prefix);
    void setClientHostName(const QString &name);
    void setClientHostSid(const QString &sid);
    void setClientVersion(const std::array<std::uint16_t, 4> &version);

    // The window that receives the events; null before start-up and after shutdown.
    void setApplication(QCoreApplication *application);
    void setMainWindow(QObject *window);
    void postConnectionEvent();
    void postGuiEvent();
    // Called by the window's log appender for every line. The lines wait here,
    // the last LogViewRows of them, and the window is told once that it has
    // lines to take: a window whose event loop does not run yet (the start-up
    // handshake) must not collect an event for every line.
    void postLoggingEvent(const QString &text, int level);
    // The waiting lines, in their order; the window's side of postLoggingEvent.
    std::deque<std::unique_ptr<LoggingEvent>> takeLoggingEvents();

private:
    friend class common::SingletonBase<AppContextTunnelEntryPoint>;
    AppContextTunnelEntryPoint();

    QString readCachedMachineText(std::optional<QString> &cache, const char *key, const char *defaultValue);
    int readCachedOverridableInt(std::optional<int> &cache, const char *key, int defaultValue);
    void storeOverridableInt(std::optional<int> &cache, const char *key, int value);
    bool readUserFlag(const QString &key) const;
    void writeUserFlag(const QString &key, bool enabled);
    bool hasConnectedClient() const;
    void dropTunnelClient();
    // Opens the client and runs the handshake; the tunnel threads start on
    // success. On failure the client stays, not connected, if `keepOnFailure`.
    bool openClient(ClientPtr client, bool keepOnFailure);
    void endFailedReconnect(ClientPtr client, bool keepClient);
    // The window when events may be posted to it; null otherwise. Event mutex held.
    QObject *eventReceiver() const;
    bool hasEventReceiver() const;
    void postToWindow(std::unique_ptr<QEvent> event);
    // Tells the window, once, that lines wait. Event mutex held.
    void announceLoggingEvents();

    DataSourceManagerEntryPoint m_dataSourceManager;
    ConnectionRegistry m_connectionRegistry;

    mutable QMutex m_settingsMutex;
    std::optional<int> m_compressionMethod;
    std::optional<int> m_jpegQualityLevel;
    std::optional<int> m_gzipCompressionLevel;
    std::optional<int> m_clientPort;
    std::optional<int> m_serverPort;
    std::optional<QString> m_clientAddress;
    std::optional<QString> m_serverPipeName;
    std::optional<QString> m_tunnelClientMethod;
    std::optional<QString> m_dataSourceServerMethod;
    std::optional<std::string> m_virtualChannelName;

    // Held by a reconnect for its whole run, and by whatever replaces or
    // deletes the client meanwhile; re-entrant, as a session change may come in
    // while the handshake keeps the window alive.
    QRecursiveMutex m_reconnectMutex;
    // Whether a reconnect runs; under the reconnect mutex.
    bool m_reconnecting = false;
    mutable QMutex m_stateMutex;
    QMutex m_secondMutex;
    ClientPtr m_client;
    std::optional<std::string> m_dataSourceNamePrefix;
    QString m_clientHostName;
    QString m_clientHostSid;
    std::array<std::uint16_t, 4> m_clientVersion{};

    mutable QMutex m_eventMutex;
    QCoreApplication *m_application = nullptr;
    QObject *m_mainWindow = nullptr;
    std::deque<std::unique_ptr<LoggingEvent>> m_loggingEvents;
    bool m_loggingEventsAnnounced = false;

    logging::AppenderInfo m_uiAppenderInfo;
    logging::AppenderInfo m_networkAppenderInfo;
};

} // namespace quillmere::zqnscan
