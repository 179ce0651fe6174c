/*
 * Holds the state that the scanner test's window, DSM wrapper and logging share. Construction
 * merges the log window's record into the logging records, points the rolling file at this
 * session's file, saves the result and then starts logging. Log lines come in through postLogText
 * and leave as events posted to the window. Listed data sources are collected in order and picked
 * by index, while a page goes straight on to the image view.
 */
#include "appcontext/appcontextscantest.h"

#include "appcontext/settingsvalues.h"
#include "appcontext/uiappenderrecord.h"
#include "platform/runtimedirectory.h"
#include "qtgui/imageview.h"
#include "widgets/uiloggerappender.h"

#include <QCoreApplication>
#include <QMutexLocker>

namespace quillmere::zqnscan {

namespace {

constexpr char ShowUserInterfaceKey[] = "ScanTest//showUserInterface";
constexpr char ShowDetailsKey[] = "ScanTest//showDetails";
constexpr char RollingFileAppenderClass[] = "log4cplus::RollingFileAppender";

// A record without an appender name compares as an empty string and so does not match.
bool isRollingFileRecord(const logging::AppenderInfo &record)
{
    return record.getAppenderName().value_or(QString()).compare(QLatin1String(RollingFileAppenderClass),
                                                                 Qt::CaseInsensitive)
           == 0;
}

} // namespace

// The rolling file always writes, and always to this run's file: the user
// copies the log of the test just made.
AppContextScanTest::AppContextScanTest()
{
    // Virtual calls made from here on reach this class's own overrides, as its constructor is the
    // one running.
    const QString group = getSettingsGroup();
    common::AppenderInfoList list = loadLoggingConfiguration(group);
    setupExtraAppenders(list, group);
    const QString fileName = logFilePath();
    for (const auto &record : list) {
        if (isRollingFileRecord(*record)) {
            record->setEnabled(true);
            record->setFileName(fileName);
        }
    }
    saveLoggingConfiguration(
        list, readIntSetting(loggingPrefix(group) + QLatin1String("logLevel"), DEFAULT_LOG_LEVEL,
                             common::SettingsScope::User),
        group);
    initLogging();
}

QString AppContextScanTest::getLogFileName() const
{
    // The session id keeps sessions apart: session 2 writes zqnScan_2.log.
    return QStringLiteral("/Quillmere/ZQN-SCAN/Debug/zqnScan_%1.log").arg(platform::currentSessionId());
}

QString AppContextScanTest::getSettingsGroup() const
{
    return QStringLiteral("ScanTest");
}

QString AppContextScanTest::logFilePath()
{
    // Without an application-data folder the file name is left alone, with its leading slash.
    return getAppDataFolder().value_or(QString()) + getLogFileName();
}

void AppContextScanTest::setupExtraAppenders(common::AppenderInfoList &list, const QString &group)
{
    const common::SettingsHandle settings = openSettings(common::SettingsScope::User);
    settings->beginGroup(common::settingsKey(loggingPrefix(group)));
    list.push_back(common::readUiAppenderRecord(*settings));
}

void AppContextScanTest::storeExtraAppenderInfo(const logging::AppenderInfo &record)
{
    if (common::isUiAppenderRecord(record))
        m_uiAppenderInfo.copyFrom(record);
}

void AppContextScanTest::saveExtraAppenderInfo(const logging::AppenderInfo &record, const QString &group)
{
    if (!common::isUiAppenderRecord(record))
        return;
    const common::SettingsHandle settings = openSettings(common::SettingsScope::User);
    settings->beginGroup(common::settingsKey(loggingPrefix(group)));
    common::writeUiAppenderRecord(*settings, record, common::UiPatternKeeping::ForPatternLayoutOnly);
}

// The first call reads the stored number and later ones answer from the cache. Any number but 0
// counts as on. The cache is a reference to a guarded field, so it is touched under the lock only.
bool AppContextScanTest::cachedSetting(std::optional<bool> &cache, const char *key, int defaultValue)
{
    QMutexLocker locker(&m_settingsMutex);
    if (!cache)
        cache = readIntSetting(QLatin1String(key), defaultValue, common::SettingsScope::User) != 0;
    return *cache;
}

// The cache is set along with the stored value, so the next read sees the change without going
// back to the settings.
void AppContextScanTest::storeSetting(std::optional<bool> &cache, const char *key, bool on)
{
    writeSetting(on ? 1 : 0, QLatin1String(key));
    QMutexLocker locker(&m_settingsMutex);
    cache = on;
}

bool AppContextScanTest::showUserInterface()
{
    return cachedSetting(m_showUserInterface, ShowUserInterfaceKey, 1);
}

void AppContextScanTest::setShowUserInterface(bool on)
{
    storeSetting(m_showUserInterface, ShowUserInterfaceKey, on);
}

bool AppContextScanTest::showDetails()
{
    return cachedSetting(m_showDetails, ShowDetailsKey, 0);
}

void AppContextScanTest::setShowDetails(bool on)
{
    storeSetting(m_showDetails, ShowDetailsKey, on);
}

// Both pointers change under one lock, so a thread that is posting a line sees the old pair or the
// new one, not a mixture.
void AppContextScanTest::setWindow(QCoreApplication *application, QObject *window)
{
    QMutexLocker locker(&m_settingsMutex);
    m_application = application;
    m_window = window;
}

// Lines logged before the window exists wait, in their order and no more than a
// log view keeps; once it does, they go first. Lines after the window is gone
// are dropped.
void AppContextScanTest::postLogText(const QString &text, int level)
{
    auto event = std::make_unique<LoggingEvent>(text, level);
    QMutexLocker locker(&m_settingsMutex);
    if (m_application == nullptr || m_window == nullptr) {
        m_waitingEvents.push_back(std::move(event));
        // The line just added counts too: once the limit is passed, the oldest line makes room for
        // it.
        if (m_waitingEvents.size() > log4cplus::UILoggerAppender::LogViewRows)
            m_waitingEvents.pop_front();
        return;
    }
    // Posting stays under the lock, so lines from two threads keep their order and the window
    // cannot be exchanged between the test above and the post. Qt owns an event once it is posted,
    // hence release(); the null pointers left in the queue are cleared afterwards.
    for (auto &waiting : m_waitingEvents)
        QCoreApplication::postEvent(m_window, waiting.release());
    m_waitingEvents.clear();
    QCoreApplication::postEvent(m_window, event.release());
}

void AppContextScanTest::addDataSource(const TW_IDENTITY &identity)
{
    QMutexLocker locker(&m_settingsMutex);
    m_dataSources.push_back(identity);
}

void AppContextScanTest::showImage(const QImage &image)
{
    // The pointer is copied under the lock and used after it, so the view does its scaling without
    // holding up threads that log. It is null if the view was never set or has been destroyed, and
    // the page is then not shown.
    QPointer<ImageView> view;
    {
        QMutexLocker locker(&m_settingsMutex);
        view = m_imageView;
    }
    if (view)
        view->setImage(image);
}

void AppContextScanTest::setImageView(ImageView *view)
{
    QMutexLocker locker(&m_settingsMutex);
    m_imageView = view;
}

void AppContextScanTest::clearDataSources()
{
    QMutexLocker locker(&m_settingsMutex);
    m_dataSources.clear();
    // The selection is a copy of an entry, not an index, so it would outlive the list if it were
    // not reset here.
    m_selected.reset();
}

std::vector<TW_IDENTITY> AppContextScanTest::dataSources() const
{
    QMutexLocker locker(&m_settingsMutex);
    return m_dataSources;
}

bool AppContextScanTest::selectDataSource(int index)
{
    QMutexLocker locker(&m_settingsMutex);
    // With two sources listed, 0 and 1 are accepted; -1 and 2 are refused and leave the earlier
    // selection in place.
    if (index < 0 || static_cast<std::size_t>(index) >= m_dataSources.size())
        return false;
    m_selected = m_dataSources[static_cast<std::size_t>(index)];
    return true;
}

std::optional<TW_IDENTITY> AppContextScanTest::selectedDataSource() const
{
    QMutexLocker locker(&m_settingsMutex);
    return m_selected;
}

} // namespace quillmere::zqnscan
