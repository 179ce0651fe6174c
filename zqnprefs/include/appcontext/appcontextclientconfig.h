#pragma once

#include "appcontext/applicationcontextbaselogreg.h"
#include "appcontext/singletonbase.h"

#include <QMutex>
#include <QString>

#include <optional>

namespace quillmere::zqnscan {

// The configurator's context: the tunnel settings of the client add-in and the
// logging configurations of the group "EndPoint" and of the workers ("dsWorker"),
// read from and written to the user key. It configures no appenders: the
// programs that own the groups do.
//
// The program takes the one instance; tests build their own, each over its own
// settings folders.
class AppContextClientConfig : public common::SingletonBase<AppContextClientConfig>,
                               public common::ApplicationContextBaseLogReg
{
public:
    static constexpr int DEFAULT_TUNNEL_SERVER_PORT = 59001;

    AppContextClientConfig();
    ~AppContextClientConfig() override;

    // ApplicationContextBaseLogReg
    QMutex &getMutex() override { return m_settingsMutex; }
    QMutex &getSecondaryField() override { return m_secondMutex; }
    QString getLogFileName() const override;
    QString getSettingsGroup() const override;
    void saveExtraAppenderInfo(const logging::AppenderInfo &record, const QString &group) override;
    void setupExtraAppenders(common::AppenderInfoList &list, const QString &group) override;
    void storeExtraAppenderInfo(const logging::AppenderInfo &record) override;

    // The tunnel settings, read once under the user-override rule and then
    // served from memory; a write updates the memory too, so that what the
    // dialog shows next is what was saved.
    bool isUserOverrideAllowed();
    QString getConnectionMethodTunnel();
    QString getTunnelServerAddress();
    int getTunnelServerPort();
    void setConnectionMethodTunnel(const QString &method);
    void setTunnelServerAddress(const QString &address);
    void setTunnelServerPort(int port);
    // The tunnel settings are read again at their next use.
    void forgetTunnelSettings();

    // The user key's flags of the group "EndPoint" and a group's log level.
    bool isAppLoggingEnabled() const;
    bool isDsLoggingEnabled() const;
    void setAppLoggingEnabled(bool enabled);
    void setDsLoggingEnabled(bool enabled);
    int getGroupLogLevel(const QString &group) const;

    // The network record of the group "EndPoint"; the workers' one is the
    // data-source record of the class.
    logging::AppenderInfo &getEndPointNetworkAppenderInfo() { return m_endPointNetworkAppenderInfo; }

private:
    void loadWorkerLogging();
    void loadEndPointLogging();
    QString readCachedText(std::optional<QString> &cache, const char *key, const char *defaultValue, bool writeBack);
    void storeText(std::optional<QString> &cache, const char *key, const QString &text);

    QMutex m_settingsMutex;
    QMutex m_secondMutex;
    std::optional<bool> m_userOverride;
    std::optional<QString> m_connectionMethod;
    std::optional<QString> m_serverAddress;
    std::optional<int> m_serverPort;
    logging::AppenderInfo m_endPointNetworkAppenderInfo;
};

} // namespace quillmere::zqnscan
