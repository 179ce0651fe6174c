/*
 * Drives the relay's window and tray icon on top of the single AppContextTunnelEntryPoint
 * instance, which supplies the settings, the tunnel state and the waiting log lines. Events from
 * that context add to counters and rate samples here, and a timer paints them into the form while
 * the window is shown. Settings travel both ways: they are copied into the form at start-up and on
 * reload, and written back from it inside saveUserSettings callbacks. Quitting from a menu only
 * sets the process-wide termination event, which a socket notifier then turns into the end of the
 * event loop.
 */
#include "qtgui/mainwindow.h"

#include "appcontext/appcontexttunnelentrypoint.h"
#include "appcontext/appenderswitches.h"
#include "appcontext/connectionevent.h"
#include "appcontext/guievent.h"
#include "appcontext/loglineswaitingevent.h"
#include "platform/sessionnotification.h"
#include "platform/terminationrequest.h"
#include "platform/windowmessages.h"
#include "qtgui/statisticstext.h"
#include "utilities/componentlogger.h"
#include "utilities/zqnversion.h"
#include "widgets/flogo.h"
#include "widgets/images.h"
#include "widgets/loggingevent.h"
#include "widgets/loglevelbox.h"
#include "widgets/logview.h"
#include "widgets/messagebox.h"
#include "widgets/nativemessagepump.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QSocketNotifier>
#include <QStatusBar>
#include <QTimer>
#include <log4cplus/loggingmacros.h>

#include <initializer_list>

using quillmere::common::GroupRecords;
using quillmere::common::GroupSwitches;
using quillmere::logging::AppenderKind;
using quillmere::zqnscan::AppContextTunnelEntryPoint;

namespace {

ZQN_COMPONENT_LOGGER("mainWindow")

constexpr int RefreshIntervalMs = 333;
// Leaves room for the picture, whose rectangle in setupHeader ends at x = 5 + 63 = 68.
constexpr int LogoIndent = 70;
// Compression method for "on, with its dialogs suppressed"; 0 is off and 1 is on with dialogs.
constexpr int SuppressedDialogs = 2;
// Fallback for the data source group only; the application's group falls back to
// DEFAULT_LOG_LEVEL.
constexpr int DefaultDataSourceLogLevel = 20000;
// Used both to read the level in showLogging and to store it in saveDataSourceLogging, so the two
// sides stay on the same settings group.
const QString DataSourceGroup = QStringLiteral("dataSource");
// Looked up by name for the last record slot, which the loop over ALL_APPENDER_KINDS does not
// fill.
const char NetworkAppenderClass[] = "log4cplus::NetworkAppender";
// The relay's own log goes to the console, a rolling file and this window; the
// workers' log to the debugger output, a rolling file and the network.
constexpr GroupSwitches ApplicationRecordsOn = {true, false, false, true, false, true};
// The position in both switch arrays is the slot in GroupRecords: the AppenderKind value for the
// loop's records, and the last one for the record set through records.back(). Reordering the enum
// would therefore tick other appenders.
constexpr GroupSwitches DataSourceRecordsOn = {false, true, false, true, false, true};

AppContextTunnelEntryPoint &context()
{
    return AppContextTunnelEntryPoint::instance();
}

// The key is the group's logging prefix followed by "logLevel", so each group keeps its own level
// in the user's settings.
int storedLogLevel(const QString &group, int defaultLevel)
{
    return context().readIntSetting(AppContextTunnelEntryPoint::loggingPrefix(group) + QLatin1String("logLevel"),
                                    defaultLevel, quillmere::common::SettingsScope::User);
}

} // namespace

// The order of the calls matters. The actions must exist before the tray and the menus that share
// them, and setupUi must run before anything touches m_form. The form is filled before
// connectForm, so loading the stored values runs no slots; the set-up methods call the updates
// they need themselves.
MainWindow::MainWindow(RateSampleWindow::Clock clock)
    : m_refreshTimer(new QTimer(this))
    , m_receiveSamples(clock)
    , m_sendSamples(clock)
{
    quillmere::widgets::registerImages();
    m_refreshTimer->setObjectName(QStringLiteral("refreshTimer"));
    m_refreshTimer->setInterval(RefreshIntervalMs);
    // Only connected here; showEvent starts the timer and hideEvent stops it.
    connect(m_refreshTimer, &QTimer::timeout, this, &MainWindow::repaintStats);
    createActions();
    createTrayIcon();
    createMenus();
    m_form.setupUi(this);
    setupLogging();
    setupConfiguration();
    connectForm();
    setupHeader();
    setWindowIcon(QIcon(QStringLiteral(":/images/zqnscan_32_32_32.ico")));
    m_connectionLabel = new QLabel(this);
    statusBar()->addPermanentWidget(m_connectionLabel);
    updateConnectionLabel();
    setWindowTitle(QStringLiteral("Quillmere ZQN Scan"));
    watchTerminationRequests();
}

MainWindow::~MainWindow()
{
    delete m_trayMenu;
}

// The window owns the actions. Minimize, maximize, restore and quit appear in both the tray menu
// and the "&File" menu, so enabling or disabling one in setVisible changes both places at once.
void MainWindow::createActions()
{
    m_minimizeAction = new QAction(QStringLiteral("Mi&nimize"), this);
    connect(m_minimizeAction, &QAction::triggered, this, &QWidget::hide);
    m_maximizeAction = new QAction(QStringLiteral("Ma&ximize"), this);
    connect(m_maximizeAction, &QAction::triggered, this, &QWidget::showMaximized);
    m_restoreAction = new QAction(QStringLiteral("&Restore"), this);
    connect(m_restoreAction, &QAction::triggered, this, &QWidget::showNormal);
    m_quitAction = new QAction(QStringLiteral("&Quit"), this);
    // Not a quit of the event loop itself: before the loop runs, the start-up
    // handshake is what has to end, and it watches the same request as SIGTERM.
    connect(m_quitAction, &QAction::triggered, this, [] { platform::terminationRequestEvent()->set(); });
    m_aboutAction = new QAction(QStringLiteral("&About"), this);
    connect(m_aboutAction, &QAction::triggered, this, &MainWindow::about);
    m_reconnectAction = new QAction(QStringLiteral("Re&Connect"), this);
    connect(m_reconnectAction, &QAction::triggered, this, &MainWindow::reConnect);
}

void MainWindow::createTrayIcon()
{
    // Created without a parent, and QSystemTrayIcon does not take ownership of its context menu,
    // so the destructor deletes it.
    m_trayMenu = new QMenu;
    m_trayMenu->addAction(m_minimizeAction);
    m_trayMenu->addAction(m_maximizeAction);
    m_trayMenu->addAction(m_restoreAction);
    m_trayMenu->addSeparator();
    m_trayMenu->addAction(m_quitAction);

    m_trayIcon = new QSystemTrayIcon(this);
    m_trayIcon->setContextMenu(m_trayMenu);
    m_trayIcon->setIcon(QIcon(QStringLiteral(":/images/zqnscan_32_32_32.ico")));
    m_trayIcon->setToolTip(QStringLiteral("Quillmere ZQN Scan"));
    // Without a tray the icon would count as visible all the same, and a
    // window hidden to it could never be opened again.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        m_trayIcon->setVisible(true);
    connect(m_trayIcon, &QSystemTrayIcon::activated, this, &MainWindow::iconActivated);
}

void MainWindow::createMenus()
{
    QMenu *fileMenu = menuBar()->addMenu(QStringLiteral("&File"));
    fileMenu->addAction(m_minimizeAction);
    fileMenu->addAction(m_maximizeAction);
    fileMenu->addAction(m_restoreAction);
    fileMenu->addSeparator();
    fileMenu->addAction(m_quitAction);
    menuBar()->addMenu(QStringLiteral("&Connection"))->addAction(m_reconnectAction);
    menuBar()->addMenu(QStringLiteral("&Help"))->addAction(m_aboutAction);
}

void MainWindow::setupHeader()
{
    auto *logo = new quillmere::common::FLogo(m_form.headerFrame);
    logo->attachTo(m_form.headerFrame);
    logo->loadSvg(QStringLiteral(":/images/zqnscan.svg"), QRectF(5, 2, 63, 58));
    logo->setFont(QFont(QStringLiteral("Arial"), 18));
    logo->setText(QStringLiteral("<b><font color=#f00>ZQN</font> Scan</b> Administrator"), LogoIndent);
}

// The boxes need their level items before showLogging can select one by index. Filling is kept
// apart because showLogging runs again after a failed save, when the items are already there.
void MainWindow::setupLogging()
{
    for (QComboBox *box : {m_form.applicationLogLevel, m_form.dataSourceLogLevel})
        quillmere::widgets::fillLevelBox(*box, AppContextTunnelEntryPoint::DEFAULT_LOG_LEVEL);
    showLogging();
}

// Copies the stored logging settings into the form, at start-up and again when saveLogSettings
// could not save, so that the page does not go on showing choices that were never stored.
void MainWindow::showLogging()
{
    AppContextTunnelEntryPoint &relay = context();
    const bool appLogging = relay.isAppLoggingEnabled();
    m_form.enableApplicationLogging->setChecked(appLogging);
    m_form.enableDataSourceLogging->setChecked(relay.isDsLoggingEnabled());
    m_form.displayLogging->setChecked(relay.isDisplayLoggingEnabled());
    m_form.applicationLogLevel->setCurrentIndex(quillmere::widgets::levelItemIndex(
        storedLogLevel(relay.getSettingsGroup(), AppContextTunnelEntryPoint::DEFAULT_LOG_LEVEL)));
    m_form.dataSourceLogLevel->setCurrentIndex(
        quillmere::widgets::levelItemIndex(storedLogLevel(DataSourceGroup, DefaultDataSourceLogLevel)));
    // Called directly, because at start-up the check box is not connected yet, and later
    // setChecked emits nothing when the state stays the same.
    updateApplicationLogging(appLogging ? Qt::Checked : Qt::Unchecked);
}

// Method 0 leaves both boxes unticked, 1 ticks useBox alone, and 2 ticks useBox and suppressBox.
void MainWindow::setupConfiguration()
{
    AppContextTunnelEntryPoint &relay = context();
    const bool userOverride = relay.isUserOverrideAllowed();
    const int method = relay.getCompressionMethod();
    const bool use = method != 0;
    m_form.overrideBox->setChecked(userOverride);
    m_form.useBox->setChecked(use);
    m_form.suppressBox->setChecked(method == SuppressedDialogs);
    // The slider runs against the quality, with good quality at its low end: quality 75 puts it at
    // 25, and saveSettings turns 25 back into 75.
    m_form.jpegSlider->setValue(100 - relay.getJpegQualityLevel());
    // The sliders are not connected yet, so the value labels, which start empty, have to be
    // written by hand here and for gzip below.
    updateScaleSliderValue(m_form.jpegSlider->value());
    m_form.gzipSlider->setValue(relay.getGzipCompressionLevel());
    updateScaleSliderGzipValue(m_form.gzipSlider->value());
    m_form.saveSettings->setEnabled(userOverride);
    m_form.overrideLabel->setEnabled(userOverride);
    m_form.useLabel->setEnabled(userOverride);
    m_form.useBox->setEnabled(userOverride);
    // The details are open to the user only if overriding is allowed and compression is on; with
    // either missing they are greyed out.
    setCompressionDetailsEnabled(userOverride && use);
}

void MainWindow::connectForm()
{
    connect(m_form.clearWindow, &QPushButton::clicked, this, &MainWindow::clearEventLog);
    connect(m_form.jpegSlider, &QSlider::valueChanged, this, &MainWindow::updateScaleSliderValue);
    connect(m_form.gzipSlider, &QSlider::valueChanged, this, &MainWindow::updateScaleSliderGzipValue);
    connect(m_form.reloadSettings, &QPushButton::clicked, this, &MainWindow::reloadSettings);
    connect(m_form.saveSettings, &QPushButton::clicked, this, &MainWindow::saveSettings);
    // stateChanged also fires when code changes the tick, so reloadSettings can run this slot
    // halfway through; it sets the enabled states again afterwards.
    connect(m_form.useBox, &QCheckBox::stateChanged, this, &MainWindow::updateUseCompressionSetting);
    connect(m_form.resetStatistics, &QPushButton::clicked, this, &MainWindow::resetStatistic);
    connect(m_form.enableApplicationLogging, &QCheckBox::stateChanged, this, &MainWindow::updateApplicationLogging);
    connect(m_form.saveAndApply, &QPushButton::clicked, this, &MainWindow::saveLogSettings);
}

// The suppress pair and everything that sets the compression's details.
void MainWindow::setCompressionDetailsEnabled(bool enabled)
{
    // The element type is spelled out because the list mixes QLabel, QCheckBox and QSlider
    // pointers, from which no common type would be deduced.
    for (QWidget *widget : std::initializer_list<QWidget *>{
             m_form.suppressLabel, m_form.suppressBox, m_form.nativeTitle, m_form.memoryTitle,
             m_form.blackWhiteLabel, m_form.blackWhiteValue, m_form.grayLabel, m_form.grayValue, m_form.jpegLabel,
             m_form.jpegSlider, m_form.jpegValue, m_form.goodQualityLabel, m_form.lowQualityLabel, m_form.gzipLabel,
             m_form.gzipSlider, m_form.gzipValue})
        widget->setEnabled(enabled);
}

// Watches the event's descriptor from the Qt loop. A request made before the loop runs is not
// lost: the descriptor is still readable when the loop starts, and the notifier fires then.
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

// The label is created late in the constructor; while the pointer is null there is nothing to
// write to.
void MainWindow::updateConnectionLabel()
{
    if (m_connectionLabel)
        m_connectionLabel->setText(QStringLiteral("Connection: ") + context().getConnectionStateText());
}

// Tells the events apart by their C++ type, not by an event number, and ignores the others. Qt
// delivers posted events in the thread the window lives in, so the handlers can touch widgets even
// if the event was posted from another thread.
void MainWindow::customEvent(QEvent *event)
{
    if (const auto *traffic = dynamic_cast<GuiEvent *>(event))
        countTraffic(*traffic);
    else if (const auto *connections = dynamic_cast<ConnectionEvent *>(event))
        countConnections(*connections);
    else if (dynamic_cast<LogLinesWaitingEvent *>(event))
        showWaitingLogLines();
}

// Every event is a sample of both directions, also one that carried nothing:
// the rate shows how many events the last second brought.
void MainWindow::countTraffic(const GuiEvent &traffic)
{
    // Tunnel figures count as received and data source figures as sent. The samples are cut to 32
    // bits, whereas the totals add the value as the event gives it.
    m_receiveSamples.addSample(static_cast<std::uint32_t>(traffic.getTunnelBytes()));
    m_receivedBytes += traffic.getTunnelBytes();
    m_receivedPackets += traffic.getTunnelPackets();
    m_sendSamples.addSample(static_cast<std::uint32_t>(traffic.getDataSourceBytes()));
    m_sentBytes += traffic.getDataSourceBytes();
    m_sentPackets += traffic.getDataSourcePackets();
}

// The context also posts this event when the tunnel's state changed, so the
// label is refreshed on every one, not only when the first connection comes
// or the last goes.
void MainWindow::countConnections(const ConnectionEvent &connections)
{
    // The active figure is a current state and replaces the old one, while new connections are a
    // difference and are added. With a total of 10, an event with 3 active and 1 new gives 3
    // active and 11 in total.
    m_activeConnections = connections.getActiveConnections();
    m_totalConnections += connections.getNewConnections();
    updateConnectionLabel();
}

// The lines are taken even when they are not shown, so that the context
// announces the next ones.
void MainWindow::showWaitingLogLines()
{
    for (const auto &line : context().takeLoggingEvents()) {
        // Lines that arrive while the box is unticked are dropped, so ticking it later does not
        // bring them back.
        if (m_form.displayLogging->isChecked())
            quillmere::widgets::appendLogRow(*m_form.logList, line->getText(), line->getLevel());
    }
}

void MainWindow::repaintStats()
{
    using statisticstext::rateText;
    using statisticstext::totalText;
    const QString separator = QStringLiteral(" / ");
    // The sum has to be taken before count(), and in a statement of its own, since the operands of
    // one expression have no fixed order. Summing drops the expired samples; count() does not.
    // With 500 bytes from 1200 ms ago and 300 bytes from 400 ms ago, the sum is 300 and the count
    // then 1, where count() alone could still say 2.
    const std::uint32_t receiveRate = m_receiveSamples.sumOverLastSecond();
    m_form.receiveRateValue->setText(rateText(receiveRate) + separator + QString::number(m_receiveSamples.count()));
    const std::uint32_t sendRate = m_sendSamples.sumOverLastSecond();
    m_form.sendRateValue->setText(rateText(sendRate) + separator + QString::number(m_sendSamples.count()));
    m_form.receivedValue->setText(totalText(m_receivedBytes) + separator + QString::number(m_receivedPackets));
    m_form.sentValue->setText(totalText(m_sentBytes) + separator + QString::number(m_sentPackets));
    m_form.activeConnectionsValue->setText(QString::number(m_activeConnections));
    m_form.totalConnectionsValue->setText(QString::number(m_totalConnections));
    // A burst of log rows costs one repaint here instead of one per row.
    m_form.logList->setUpdatesEnabled(true);
    m_form.logList->update();
}

void MainWindow::clearEventLog()
{
    m_form.logList->clear();
}

void MainWindow::updateScaleSliderValue(int value)
{
    // Shows the quality, not the slider's position: position 30 reads 70.
    m_form.jpegValue->setText(QString::number(100 - value));
}

void MainWindow::updateScaleSliderGzipValue(int value)
{
    m_form.gzipValue->setText(statisticstext::gzipLevelText(value));
}

// Drops the context's runtime state before asking it for the values. Besides serving the reload
// button, it runs after each save attempt, successful or not, so that the page shows what the
// context reports and not what was last entered.
void MainWindow::reloadSettings()
{
    AppContextTunnelEntryPoint &relay = context();
    relay.clearRuntimeState();
    const bool userOverride = relay.isUserOverrideAllowed();
    const int method = relay.getCompressionMethod();
    const bool use = method != 0;
    m_form.overrideBox->setChecked(userOverride);
    m_form.overrideLabel->setEnabled(userOverride);
    m_form.useBox->setChecked(use);
    m_form.useLabel->setEnabled(userOverride);
    m_form.useBox->setEnabled(userOverride);
    m_form.suppressBox->setChecked(method == SuppressedDialogs);
    m_form.suppressLabel->setEnabled(use);
    m_form.suppressBox->setEnabled(use);
    // The sliders are connected by now, so the value labels follow a changed position without the
    // explicit calls that setupConfiguration needs.
    m_form.jpegSlider->setValue(100 - relay.getJpegQualityLevel());
    m_form.gzipSlider->setValue(relay.getGzipCompressionLevel());
    for (QWidget *widget : std::initializer_list<QWidget *>{m_form.jpegSlider, m_form.jpegValue, m_form.jpegLabel,
                                                            m_form.gzipSlider, m_form.gzipValue, m_form.gzipLabel})
        widget->setEnabled(userOverride && use);
    m_form.saveSettings->setEnabled(userOverride);
}

// The passed state is ignored: the tick is read from useBox, and the permission to override is
// asked of the context again instead of being taken from the form.
void MainWindow::updateUseCompressionSetting(int)
{
    const bool userOverride = context().isUserOverrideAllowed();
    m_form.overrideBox->setChecked(userOverride);
    m_form.overrideLabel->setEnabled(userOverride);
    m_form.useLabel->setEnabled(userOverride);
    m_form.useBox->setEnabled(userOverride);
    setCompressionDetailsEnabled(userOverride && m_form.useBox->isChecked());
}

void MainWindow::saveSettings()
{
    AppContextTunnelEntryPoint &relay = context();
    // The button is disabled without this permission, but its state dates from the last refresh of
    // the form, so the permission is asked again before writing.
    if (!relay.isUserOverrideAllowed())
        return;
    // An unticked useBox stores 0 whatever suppressBox says, so the suppress choice is not
    // remembered while compression is off. With useBox ticked the result is 1, or 2 if suppressBox
    // is ticked too.
    int method = 0;
    if (m_form.useBox->isChecked())
        method = m_form.suppressBox->isChecked() ? SuppressedDialogs : 1;
    // The setters run inside the callback so that one result covers all three values.
    const bool saved = relay.saveUserSettings([&] {
        relay.setCompressionMethod(method);
        relay.setJpegQualityLevel(100 - m_form.jpegSlider->value());
        relay.setGzipCompressionLevel(m_form.gzipSlider->value());
    });
    // The form is brought back in line with the context first, and only then is the user told
    // about a failure.
    reloadSettings();
    if (!saved)
        showNotSaved();
}

void MainWindow::showNotSaved()
{
    // The user's settings are opened here just to name their file in the message.
    quillmere::widgets::showSettingsNotSaved(context().openSettings(quillmere::common::SettingsScope::User)->fileName(),
                                             windowTitle());
}

void MainWindow::about()
{
    // ZQN_VERSION_TEXT has to be a string literal, because QStringLiteral builds its data at
    // compile time.
    QMessageBox::about(this, QStringLiteral("About Quillmere ZQN Scan"),
                       QStringLiteral("ZQN Scan Version <b>") + QStringLiteral(ZQN_VERSION_TEXT)
                           + QStringLiteral("</b>"));
}

void MainWindow::resetStatistic()
{
    m_receivedBytes = 0;
    m_sentBytes = 0;
    m_receivedPackets = 0;
    m_sentPackets = 0;
    // Connections still open stay in the total, so it never starts below the active figure: 4
    // active of 20 in total becomes 4 of 4. The rate samples are left alone, as they expire within
    // a second anyway.
    m_totalConnections = m_activeConnections;
}

void MainWindow::reConnect()
{
    context().tryReconnect();
    // Shows the state right after the attempt; later changes reach the label through
    // ConnectionEvent.
    updateConnectionLabel();
}

// Called by MyEventFilter for native events. Session changes are handled here and answered with
// true, which tells Qt to process the message no further; everything else goes to the base class.
// The result value is left untouched for session changes.
bool MainWindow::handleNativeEvent(const QByteArray &eventType, void *message, long *result)
{
    const auto *native = static_cast<const MSG *>(message);
    // The event type is tested first because only the pump's own type guarantees that the message
    // is an MSG; the short circuit keeps other messages from being read as one.
    if (eventType != NativeMessagePump::EventType || native->message != WM_WTSSESSION_CHANGE)
        return QMainWindow::nativeEvent(eventType, message, result);
    // Console and remote sessions are treated alike: a connect tries the tunnel again, a
    // disconnect sets its state to false. Other session changes, such as a lock, are consumed
    // without effect.
    switch (native->wParam) {
    case WTS_CONSOLE_CONNECT:
    case WTS_REMOTE_CONNECT:
        LOG4CPLUS_INFO(logger(), "Session was connected ");
        context().tryReconnect();
        LOG4CPLUS_INFO(logger(), "Session was connected ");
        break;
    case WTS_CONSOLE_DISCONNECT:
    case WTS_REMOTE_DISCONNECT:
        LOG4CPLUS_INFO(logger(), "Session was disconnected ");
        context().setTunnelState(false, true);
        LOG4CPLUS_INFO(logger(), "Session was disconnected ");
        break;
    default:
        break;
    }
    return true;
}

// Applied only once saved: the relay logs as its settings say, now and at its
// next start alike.
void MainWindow::saveLogSettings()
{
    AppContextTunnelEntryPoint &relay = context();
    // Declared outside the callback, which fills it, because the logger is reconfigured with it
    // after the save has succeeded.
    quillmere::common::AppenderInfoList applicationRecords;
    if (!relay.saveUserSettings([&] {
            applicationRecords = saveApplicationLogging();
            saveDataSourceLogging();
            relay.setDisplayLoggingEnabled(m_form.displayLogging->isChecked());
        })) {
        showLogging();
        showNotSaved();
        return;
    }
    // The level comes from the data behind the selected item, not from its text or index.
    relay.setLogLevel(m_form.applicationLogLevel->currentData().toInt());
    relay.reconfigureRootLogger(applicationRecords);
}

// Runs inside the save callback. It collects one record per appender kind plus the window's own,
// lets enabledAsTicked make the list from the switches and the tick, stores it, and returns it so
// that saveLogSettings can apply the same list to the running logger.
quillmere::common::AppenderInfoList MainWindow::saveApplicationLogging()
{
    AppContextTunnelEntryPoint &relay = context();
    const bool appLogging = m_form.enableApplicationLogging->isChecked();
    GroupRecords records{};
    for (AppenderKind kind : quillmere::logging::ALL_APPENDER_KINDS)
        records[static_cast<std::size_t>(kind)] = &relay.getAppenderInfo(kind);
    // The window's appender is not one of the kinds in the loop, so it takes the last slot.
    records.back() = &relay.getUiAppenderInfo();
    quillmere::common::AppenderInfoList list =
        quillmere::common::enabledAsTicked(records, ApplicationRecordsOn, appLogging);
    relay.setAppLoggingEnabled(appLogging);
    relay.saveLoggingConfiguration(list, m_form.applicationLogLevel->currentData().toInt());
    return list;
}

// Only stored: the workers' lines reach the appenders that the relay set up at
// its start.
void MainWindow::saveDataSourceLogging()
{
    AppContextTunnelEntryPoint &relay = context();
    const bool dsLogging = m_form.enableDataSourceLogging->isChecked();
    GroupRecords records{};
    // The workers' records are found by appender class name, where the relay's own are found by
    // kind; the slot is the kind's value in both cases.
    for (AppenderKind kind : quillmere::logging::ALL_APPENDER_KINDS)
        records[static_cast<std::size_t>(kind)] =
            relay.getDataSourceAppenderInfo(QString::fromLatin1(quillmere::logging::traitsOf(kind).className));
    records.back() = relay.getDataSourceAppenderInfo(QString::fromLatin1(NetworkAppenderClass));
    const quillmere::common::AppenderInfoList list =
        quillmere::common::enabledAsTicked(records, DataSourceRecordsOn, dsLogging);
    relay.setDsLoggingEnabled(dsLogging);
    // The group argument directs the list and the level to the data source's settings;
    // saveApplicationLogging leaves it at its default.
    relay.saveLoggingConfiguration(list, m_form.dataSourceLogLevel->currentData().toInt(), DataSourceGroup);
}

// Follows the tick on the page at once, before anything is saved. Only the controls of the log
// view depend on it; the level boxes stay usable.
void MainWindow::updateApplicationLogging(int state)
{
    const bool enabled = state != Qt::Unchecked;
    m_form.displayLogging->setEnabled(enabled);
    m_form.clearWindow->setEnabled(enabled);
    m_form.logList->setEnabled(enabled);
}

// Only a double click opens the window. showNormal also ends a minimised or maximised state, and
// raise and activateWindow bring the window to the front, which showing it does not ensure when it
// was already visible behind others.
void MainWindow::iconActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason != QSystemTrayIcon::DoubleClick)
        return;
    setVisible(true);
    showNormal();
    raise();
    activateWindow();
}

// hide, showNormal and showMaximized all pass through this virtual method, so the actions are kept
// in step here. The show methods set the window state before they call it, so isMaximized already
// gives the new state. A hidden, unmaximised window gets minimize off, maximize on and restore on;
// shown again normally, it gets minimize on and restore off.
void MainWindow::setVisible(bool visible)
{
    m_minimizeAction->setEnabled(visible);
    m_maximizeAction->setEnabled(!isMaximized());
    m_restoreAction->setEnabled(isMaximized() || !visible);
    QMainWindow::setVisible(visible);
}

// The statistics are painted only while somebody can see them: a relay whose
// window is hidden in the tray, as it is most of its life, then sleeps until
// traffic or the user wakes it. Shown again, the window paints at once what
// the events have counted meanwhile.
void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    repaintStats();
    // Starting a timer that already runs only restarts its interval, so repeated show events still
    // leave one timer.
    m_refreshTimer->start();
}

void MainWindow::hideEvent(QHideEvent *event)
{
    m_refreshTimer->stop();
    QMainWindow::hideEvent(event);
}

// Closing hides the window to the tray: the relay lives there until "&Quit".
// Without a tray the window would be out of reach once hidden, so it is
// minimised instead, and says how the relay ends.
void MainWindow::closeEvent(QCloseEvent *event)
{
    // Ignored in both branches, so Qt itself never closes the window; what happens instead is
    // decided below.
    event->ignore();
    // The icon was made visible only if a tray was available when the window was constructed, so
    // this tells whether a hidden window can be reached again.
    if (m_trayIcon->isVisible()) {
        hide();
        return;
    }
    LOG4CPLUS_INFO(logger(), "The relay keeps running without a tray icon: the window is minimised, "
                             "and \"&Quit\" in the \"&File\" menu ends the relay");
    showMinimized();
}
