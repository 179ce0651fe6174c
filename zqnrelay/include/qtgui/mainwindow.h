#pragma once

#include "appcontext/applicationcontextbaselogreg.h"
#include "qtgui/mainwindowform.h"
#include "qtgui/ratesamplewindow.h"

#include <QMainWindow>
#include <QSystemTrayIcon>
#include <cstdint>

class QAction;
class QLabel;
class QMenu;
class QSocketNotifier;
class QTimer;
class GuiEvent;
class ConnectionEvent;

// The relay's only window: traffic statistics, the relay's log and the
// compression settings, behind a tray icon whose menu ends the relay. Other
// threads reach it only through posted events; it touches its widgets on the
// GUI thread alone.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // `clock` gives the rate samples their tick counts; tests give their own.
    explicit MainWindow(RateSampleWindow::Clock clock = {});
    ~MainWindow() override;

    // "Connection: " with the tunnel's state; GUI thread only.
    void updateConnectionLabel();
    const MainWindowForm &form() const { return m_form; }
    // The session changes among the application's native messages.
    bool handleNativeEvent(const QByteArray &eventType, void *message, long *result);

public slots:
    void iconActivated(QSystemTrayIcon::ActivationReason reason);
    void repaintStats();
    void clearEventLog();
    void updateScaleSliderValue(int value);
    void updateScaleSliderGzipValue(int value);
    void reloadSettings();
    void updateUseCompressionSetting(int state);
    void saveSettings();
    void about();
    void resetStatistic();
    void reConnect();
    void saveLogSettings();
    void updateApplicationLogging(int state);

protected:
    void customEvent(QEvent *event) override;
    void setVisible(bool visible) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void createActions();
    void createMenus();
    void createTrayIcon();
    void setupHeader();
    void setupLogging();
    // The logging settings as their file holds them.
    void showLogging();
    void setupConfiguration();
    void connectForm();
    void setCompressionDetailsEnabled(bool enabled);
    // Says that the user's settings file could not be written.
    void showNotSaved();
    void countTraffic(const GuiEvent &traffic);
    void countConnections(const ConnectionEvent &connections);
    void showWaitingLogLines();
    // Stores the relay's own logging; the records to apply once stored.
    quillmere::common::AppenderInfoList saveApplicationLogging();
    void saveDataSourceLogging();
    // "&Quit" and a request from outside (SIGTERM) are one request to end the
    // relay; the event loop ends on it once it runs.
    void watchTerminationRequests();

    MainWindowForm m_form;
    QTimer *m_refreshTimer = nullptr;
    RateSampleWindow m_receiveSamples;
    RateSampleWindow m_sendSamples;
    QAction *m_minimizeAction = nullptr;
    QAction *m_maximizeAction = nullptr;
    QAction *m_restoreAction = nullptr;
    QAction *m_quitAction = nullptr;
    QAction *m_aboutAction = nullptr;
    QAction *m_reconnectAction = nullptr;
    QMenu *m_trayMenu = nullptr;
    QSystemTrayIcon *m_trayIcon = nullptr;
    QLabel *m_connectionLabel = nullptr;
    QSocketNotifier *m_terminationNotifier = nullptr;

    std::uint64_t m_receivedBytes = 0;
    std::uint64_t m_sentBytes = 0;
    std::uint32_t m_receivedPackets = 0;
    std::uint32_t m_sentPackets = 0;
    std::uint32_t m_activeConnections = 0;
    std::uint32_t m_totalConnections = 0;
};
