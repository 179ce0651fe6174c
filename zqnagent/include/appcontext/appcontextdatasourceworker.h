#pragma once

#include "appcontext/applicationcontextbaselogreg.h"
#include "appcontext/singletonbase.h"
#include "connection/applicationcontextbasezqnscan.h"
#include "twain/twaintypes.h"

#include <QMutex>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace quillmere::zqnscan {

// What the add-in's answer to the worker's data-source request says about the
// connection; set once, before the worker's threads start.
struct WorkerConnectionState
{
    std::uint32_t tunnelConnectionId = 0;
    std::uint32_t remoteConnectionId = 0;
    std::int32_t compression = 0;
    std::int32_t jpegQuality = 0;
    // Limited to -1..9.
    std::int8_t zipLevel = -1;
    std::uint32_t rdpClientWindow = 0;
};

// The host's file transfers, as the worker sets them up on the client.
struct FileTransferState
{
    // The worker's own file that the data source writes to, made for each
    // DAT_SETUPFILEXFER / MSG_SET that the data source takes.
    std::optional<std::string> temporaryFileName;
    // The data source's own file: its default when the host set none, or the
    // file it kept when it refused a set-up.
    std::optional<std::string> defaultFileName;
    // The TWFF format of the file the data source writes to.
    std::uint16_t fileFormat = 0xFFFF;
};

// The worker's process-wide context: its two queues (towards the add-in, and
// the packets received for the main thread), its logging configuration, the
// connection state and the identity of the data source it serves.
class AppContextDataSourceWorker : public common::SingletonBase<AppContextDataSourceWorker>,
                                   public common::ApplicationContextBaseZqnScan,
                                   public common::ApplicationContextBaseLogReg
{
public:
    // The program lets the network appender go before this (NetworkAppender::
    // setQueue(nullptr)): log4cplus is shut down by then, and no appender may
    // find the queues gone.
    ~AppContextDataSourceWorker() override;

    // ApplicationContextBaseLogReg
    QMutex &getMutex() override { return m_settingsMutex; }
    QMutex &getSecondaryField() override { return m_secondMutex; }
    QString getLogFileName() const override;
    QString getSettingsGroup() const override;
    void saveExtraAppenderInfo(const logging::AppenderInfo &record, const QString &group) override;
    void setupExtraAppenders(common::AppenderInfoList &list, const QString &group) override;
    void storeExtraAppenderInfo(const logging::AppenderInfo &record) override;

    WorkerConnectionState getConnectionState();
    void setConnectionState(const WorkerConnectionState &state);
    FileTransferState getFileTransferState();
    void setFileTransferState(const FileTransferState &state);
    // The worker's own transfer file, when one is left, goes with the worker.
    void removeTemporaryTransferFile();
    std::uint32_t getWorkerWindow();
    void setWorkerWindow(std::uint32_t window);
    // Written before the threads start; afterwards only the main thread uses it.
    TW_IDENTITY &getDataSourceIdentity() { return m_dataSourceIdentity; }
    // The compression status window's program in the installation folder
    // (empty when the folder is unknown), found once.
    std::string getStatusProgramPath();
    // "customPrefix" (overridable, default "[ZQN] "), read once.
    std::string getDataSourceNamePrefix();
    // How long a worker that has been told to end waits for a call of its data
    // source to return: "dsWorker//hungCallGracePeriod" in seconds (overridable,
    // 1 to 3600, default 10).
    std::chrono::seconds getHungCallGracePeriod() const;
    bool isNetworkAppenderEnabled() const { return m_networkAppenderInfo.isEnabled(); }

private:
    friend class common::SingletonBase<AppContextDataSourceWorker>;
    AppContextDataSourceWorker();

    // The fields that threads share, under the settings mutex.
    template <class Field>
    Field readGuarded(const Field &field)
    {
        QMutexLocker locker(&m_settingsMutex);
        return field;
    }
    template <class Field>
    void writeGuarded(Field &field, const Field &value)
    {
        QMutexLocker locker(&m_settingsMutex);
        field = value;
    }

    QMutex m_settingsMutex;
    QMutex m_secondMutex;
    WorkerConnectionState m_connectionState;
    FileTransferState m_fileTransferState;
    std::uint32_t m_workerWindow = 0;
    TW_IDENTITY m_dataSourceIdentity{};
    std::optional<std::string> m_dataSourceNamePrefix;
    std::optional<std::string> m_statusProgramPath;
    logging::AppenderInfo m_networkAppenderInfo;
};

} // namespace quillmere::zqnscan
