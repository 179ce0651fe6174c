#pragma once

#include "appcontext/applicationcontextbaselogreg.h"
#include "appcontext/singletonbase.h"
#include "twain/scanresultsink.h"
#include "widgets/loggingevent.h"

#include <QMutex>
#include <QPointer>
#include <QString>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

class ImageView;
class QCoreApplication;

namespace quillmere::zqnscan {

// The scanner test's context: its two settings, its logging (settings group
// "ScanTest", a rolling file of this run, the log window), the data sources
// that the DSM listed with the one selected, and the way to the window's log
// view and image view. Every field below is guarded by the settings mutex,
// which is never held while logging: the log window's sink takes it too.
class AppContextScanTest : public common::SingletonBase<AppContextScanTest>,
                           public common::ApplicationContextBaseLogReg,
                           public ScanResultSink
{
public:
    QMutex &getMutex() override { return m_settingsMutex; }
    QMutex &getSecondaryField() override { return m_secondMutex; }
    QString getLogFileName() const override;
    QString getSettingsGroup() const override;
    void saveExtraAppenderInfo(const logging::AppenderInfo &record, const QString &group) override;
    void setupExtraAppenders(common::AppenderInfoList &list, const QString &group) override;
    void storeExtraAppenderInfo(const logging::AppenderInfo &record) override;

    // This run's log file, below the local application-data folder.
    QString logFilePath();

    bool showUserInterface();
    void setShowUserInterface(bool on);
    bool showDetails();
    void setShowDetails(bool on);

    // The receiver of the log lines; lines wait until both are set.
    void setWindow(QCoreApplication *application, QObject *window);
    // The log window appender's sink: any thread.
    void postLogText(const QString &text, int level);

    void addDataSource(const TW_IDENTITY &identity) override;
    void showImage(const QImage &image) override;
    void setImageView(ImageView *view);
    void clearDataSources();
    std::vector<TW_IDENTITY> dataSources() const;
    // False for an index that names no listed source.
    bool selectDataSource(int index);
    std::optional<TW_IDENTITY> selectedDataSource() const;

private:
    friend class common::SingletonBase<AppContextScanTest>;
    AppContextScanTest();

    bool cachedSetting(std::optional<bool> &cache, const char *key, int defaultValue);
    void storeSetting(std::optional<bool> &cache, const char *key, bool on);

    mutable QMutex m_settingsMutex;
    QMutex m_secondMutex;
    QCoreApplication *m_application = nullptr;
    QObject *m_window = nullptr;
    std::deque<std::unique_ptr<LoggingEvent>> m_waitingEvents;
    logging::AppenderInfo m_uiAppenderInfo;
    std::optional<bool> m_showUserInterface;
    std::optional<bool> m_showDetails;
    std::vector<TW_IDENTITY> m_dataSources;
    std::optional<TW_IDENTITY> m_selected;
    QPointer<ImageView> m_imageView;
};

} // namespace quillmere::zqnscan
