#include "qtgui/mainwindow.h"

#include "appcontext/appcontexttunnelentrypoint.h"
#include "appcontext/connectionevent.h"
#include "appcontext/guievent.h"
#include "appcontext/loglineswaitingevent.h"
#include "platform/terminationrequest.h"
#include "widgets/loggingevent.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QSocketNotifier>
#include <QStatusBar>

using quillmere::zqnscan::AppContextTunnelEntryPoint;

namespace {

// Drawn rather than loaded, so that the relay needs no image files at run time.
QIcon relayIcon()
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::white);
    QPainter painter(&pixmap);
    painter.setPen(Qt::red);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("ZQN"));
    return QIcon(pixmap);
}

} // namespace

MainWindow::MainWindow()
{
    createActions();
    createTrayIcon();

    QMenu *fileMenu = menuBar()->addMenu(tr("&File"));
    fileMenu->addAction(m_minimizeAction);
    fileMenu->addAction(m_maximizeAction);
    fileMenu->addAction(m_restoreAction);
    fileMenu->addSeparator();
    fileMenu->addAction(m_quitAction);

    setWindowIcon(relayIcon());
    m_connectionLabel = new QLabel(this);
    statusBar()->addPermanentWidget(m_connectionLabel);
    updateConnectionLabel();
    setWindowTitle(tr("Quillmere ZQN Scan"));
    watchTerminationRequests();
}

MainWindow::~MainWindow()
{
    delete m_trayMenu;
}

void MainWindow::createActions()
{
    m_minimizeAction = new QAction(tr("Mi&nimize"), this);
    connect(m_minimizeAction, &QAction::triggered, this, &QWidget::hide);
    m_maximizeAction = new QAction(tr("Ma&ximize"), this);
    connect(m_maximizeAction, &QAction::triggered, this, &QWidget::showMaximized);
    m_restoreAction = new QAction(tr("&Restore"), this);
    connect(m_restoreAction, &QAction::triggered, this, &QWidget::showNormal);
    m_quitAction = new QAction(tr("&Quit"), this);
    // Not a quit of the event loop itself: before the loop runs, the start-up
    // handshake is what has to end, and it watches the same request as SIGTERM.
    connect(m_quitAction, &QAction::triggered, this, [] { platform::terminationRequestEvent()->set(); });
}

void MainWindow::createTrayIcon()
{
    m_trayMenu = new QMenu;
    m_trayMenu->addAction(m_minimizeAction);
    m_trayMenu->addAction(m_maximizeAction);
    m_trayMenu->addAction(m_restoreAction);
    m_trayMenu->addSeparator();
    m_trayMenu->addAction(m_quitAction);

    m_trayIcon = new QSystemTrayIcon(this);
    m_trayIcon->setContextMenu(m_trayMenu);
    m_trayIcon->setIcon(relayIcon());
    m_trayIcon->setToolTip(tr("Quillmere ZQN Scan"));
    if (QSystemTrayIcon::isSystemTrayAvailable())
        m_trayIcon->setVisible(true);
}

void MainWindow::watchTerminationRequests()
{
    m_terminationNotifier =
        new QSocketNotifier(platform::terminationRequestEvent()->descriptor(), QSocketNotifier::Read, this);
    connect(m_terminationNotifier, &QSocketNotifier::activated, this, [this] {
        // The event stays set: one request is enough.
        m_terminationNotifier->setEnabled(false);
        QCoreApplication::quit();
    });
}

void MainWindow::updateConnectionLabel()
{
    if (m_connectionLabel)
        m_connectionLabel->setText(tr("Connection: ")
                                   + AppContextTunnelEntryPoint::instance().getConnectionStateText());
}

void MainWindow::customEvent(QEvent *event)
{
    if (const auto *traffic = dynamic_cast<GuiEvent *>(event)) {
        m_receivedBytes += traffic->getTunnelBytes();
        m_sentBytes += traffic->getDataSourceBytes();
        m_receivedPackets += traffic->getTunnelPackets();
        m_sentPackets += traffic->getDataSourcePackets();
    } else if (const auto *connections = dynamic_cast<ConnectionEvent *>(event)) {
        m_activeConnections = connections->getActiveConnections();
        m_totalConnections += connections->getNewConnections();
        updateConnectionLabel();
    } else if (dynamic_cast<LogLinesWaitingEvent *>(event)) {
        // The lines are for the log view, which this window does not have yet;
        // taken all the same, so that the context announces the next ones.
        AppContextTunnelEntryPoint::instance().takeLoggingEvents();
    }
}

void MainWindow::setVisible(bool visible)
{
    m_minimizeAction->setEnabled(visible);
    m_maximizeAction->setEnabled(!isMaximized());
    m_restoreAction->setEnabled(isMaximized() || !visible);
    QMainWindow::setVisible(visible);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Closing the window only hides it: the relay lives in the tray until "&Quit".
    hide();
    event->ignore();
}
