#pragma once

#include <QMainWindow>
#include <QSystemTrayIcon>
#include <cstdint>

class QAction;
class QLabel;
class QMenu;
class QSocketNotifier;

// The relay's only window: a tray icon whose menu ends the relay, and the
// traffic counters that the other threads' events feed. Other threads reach it
// only through posted events; it touches its widgets on the GUI thread alone.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    MainWindow();
    ~MainWindow() override;

    // "Connection: " with the tunnel's state; GUI thread only.
    void updateConnectionLabel();

protected:
    void customEvent(QEvent *event) override;
    void setVisible(bool visible) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void createActions();
    void createTrayIcon();
    // "&Quit" and a request from outside (SIGTERM) are one request to end the
    // relay; the event loop ends on it once it runs.
    void watchTerminationRequests();

    QAction *m_minimizeAction = nullptr;
    QAction *m_maximizeAction = nullptr;
    QAction *m_restoreAction = nullptr;
    QAction *m_quitAction = nullptr;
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
