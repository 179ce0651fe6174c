/*
 * Fills the form from the context, connects the controls, and writes the choices back in two
 * separate saves, one for logging and one for the tunnel. Each save runs its setters inside
 * saveUserSettings and is done when that succeeds; otherwise it puts the stored values back into
 * the controls and tells the user. The machine's override flag, read during setup, decides whether
 * the tunnel controls can be used at all.
 */
#include "qtgui/zqnprefs.h"

#include "appcontext/appcontextclientconfig.h"
#include "appcontext/appenderswitches.h"
#include "ui_zqnprefs.h"
#include "widgets/flogo.h"
#include "widgets/images.h"
#include "widgets/loglevelbox.h"
#include "widgets/messagebox.h"
#include "widgets/wholeitems.h"

#include <QIntValidator>

using quillmere::common::AppenderInfoList;
using quillmere::common::GroupRecords;
using quillmere::common::GroupSwitches;
using quillmere::common::enabledAsTicked;
using quillmere::logging::AppenderKind;
using quillmere::common::SettingsScope;
using quillmere::widgets::fillLevelBox;
using quillmere::widgets::levelItemIndex;
using quillmere::zqnscan::AppContextClientConfig;

namespace {

const QString AUTORESOLVE = QStringLiteral("autoresolve");
const QString TCP_IP = QStringLiteral("TcpIp");
const QString WORKER_GROUP = QStringLiteral("dsWorker");
const char NETWORK_APPENDER_CLASS[] = "log4cplus::NetworkAppender";
const char *const TITLE_STYLE_OVERRIDE = "::title{\n\tcolor:black;\n}";
const char *const TITLE_STYLE_LOCKED = "::title{\n\tcolor:gray;\n}";

// Which records a ticked box enables: the program's own log goes to the console
// and a rolling file, the workers' to the debugger output and a rolling file;
// both to the network.
constexpr GroupSwitches APPLICATION_RECORDS_ON = {true, false, false, true, false, true};
// The positions follow AppenderKind, with the network record last, and must match the order in
// which the save methods fill GroupRecords. Here slots 1, 3 and 5 are on; for the application they
// are 0, 3 and 5.
constexpr GroupSwitches WORKER_RECORDS_ON = {false, true, false, true, false, true};

// Case does not matter, so a typed "AutoResolve" counts too.
bool isAutoresolve(const QString &address)
{
    return address.compare(AUTORESOLVE, Qt::CaseInsensitive) == 0;
}

} // namespace

// The validator lets 0 through because the port field shows 0 while the address is resolved
// automatically; portToSave refuses it later. The dialog is the validator's parent and deletes it.
zqnprefs::zqnprefs(AppContextClientConfig &context, QWidget *parent)
    : QDialog(parent)
    , m_context(context)
    , m_ui(std::make_unique<Ui_zqnprefsClass>())
    , m_portValidator(new QIntValidator(0, 65535, this))
{
    quillmere::widgets::registerImages();
    m_ui->setupUi(this);
    // Only after setupUi do these boxes exist.
    for (QComboBox *box : {m_ui->applicationLogLevel, m_ui->datasourceLogLevel, m_ui->connectionMethodes})
        quillmere::widgets::showItemsWhole(*box);
    setupHeader();
    setupLogging();
    setupTunnel();
    m_ui->portTcpIp->setValidator(m_portValidator);

    // Connected after the form is filled, so that setting the initial values does not run the
    // slots as if the user had changed something.
    connect(m_ui->saveAndapply, &QPushButton::clicked, this, &zqnprefs::saveLogSettings);
    connect(m_ui->connectionMethodes, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &zqnprefs::updateConnectionMetodes);
    connect(m_ui->autoResolveTcpIp, &QCheckBox::stateChanged, this, &zqnprefs::updateautoResolveTcpIp);
    connect(m_ui->saveConfig, &QPushButton::clicked, this, &zqnprefs::saveSettings);
    activateTabLayouts();
}

zqnprefs::~zqnprefs() = default;

// A tab that was never shown has a layout that was never activated: what its
// widgets come to need (their items, their fonts) would reach the dialog only
// when the tab is first shown, and the dialog would then jump to a new size.
// Activated now, both tabs count from the start, and the dialog opens at a
// size that fits either.
void zqnprefs::activateTabLayouts()
{
    // Each page of the tab widget must have a layout in the form, since the pointer is used
    // without a test.
    for (int tab = 0; tab < m_ui->tabWidget->count(); ++tab)
        m_ui->tabWidget->widget(tab)->layout()->activate();
}

void zqnprefs::setupHeader()
{
    auto *logo = new quillmere::common::FLogo(m_ui->headerFrame);
    logo->attachTo(m_ui->headerFrame);
    logo->loadSvg(QStringLiteral(":/images/zqnscan.svg"), QRectF(5, 2, 63, 58));
    logo->setFont(QFont(QStringLiteral("Arial"), 18));
    logo->setText(QStringLiteral("<b><font color=#f00>ZQN</font> Scan</b> Client Configurator"), 59);
}

void zqnprefs::setupLogging()
{
    // The items must be there before showLogging selects one by its index.
    for (QComboBox *box : {m_ui->applicationLogLevel, m_ui->datasourceLogLevel})
        fillLevelBox(*box, AppContextClientConfig::DEFAULT_LOG_LEVEL);
    showLogging();
}

// These values come from the settings and not from a cache, so after a failed save the controls go
// back to what is stored.
void zqnprefs::showLogging()
{
    m_ui->applicationLogLevel->setCurrentIndex(
        levelItemIndex(m_context.getGroupLogLevel(m_context.getSettingsGroup())));
    m_ui->datasourceLogLevel->setCurrentIndex(levelItemIndex(m_context.getGroupLogLevel(WORKER_GROUP)));
    m_ui->enableApplicationLogging->setChecked(m_context.isAppLoggingEnabled());
    m_ui->enableDatasourceLogging->setChecked(m_context.isDsLoggingEnabled());
}

void zqnprefs::setupTunnel()
{
    // The order counts: showTunnel and updateConnectionMetodes take index 0 for the virtual
    // channel and 1 for TCP/IP. What is saved is the item's data, not its label.
    m_ui->connectionMethodes->addItem(QStringLiteral("Virtual Channel"), QStringLiteral("VirtualChannel"));
    m_ui->connectionMethodes->addItem(QStringLiteral("Tcp/Ip"), TCP_IP);

    // The userOverride box only displays the flag; no save writes it. When it is off, the save
    // button is disabled along with the fields.
    const bool userOverride = m_context.isUserOverrideAllowed();
    m_ui->userOverride->setChecked(userOverride);
    m_ui->tcpConfigBox->setEnabled(userOverride);
    m_ui->tcpConfigBox->setStyleSheet(QLatin1String(userOverride ? TITLE_STYLE_OVERRIDE : TITLE_STYLE_LOCKED));
    m_ui->tunnelLabel->setEnabled(userOverride);
    m_ui->connectionMethodes->setEnabled(userOverride);
    m_ui->saveConfig->setEnabled(userOverride);
    showTunnel();
}

// A stored method other than "TcpIp", in any case, is shown as the virtual channel.
void zqnprefs::showTunnel()
{
    m_tcpSelected = m_context.getConnectionMethodTunnel().compare(TCP_IP, Qt::CaseInsensitive) == 0;
    m_ui->connectionMethodes->setCurrentIndex(m_tcpSelected ? 1 : 0);
    m_ui->tcpConfigBox->setVisible(m_tcpSelected);
    showTunnelAddress();
}

// When this runs after a failed save, the signals are connected and setChecked may run
// updateautoResolveTcpIp in the middle. That does no harm: the slot sets the same enabled states
// and takes the port from the same cache.
void zqnprefs::showTunnelAddress()
{
    const QString address = m_context.getTunnelServerAddress();
    const int port = m_context.getTunnelServerPort();
    m_ui->addressTcpIp->setText(address);
    const bool autoresolve = isAutoresolve(address);
    m_ui->autoResolveTcpIp->setChecked(autoresolve);
    m_ui->addressTcpIp->setEnabled(!autoresolve);
    m_ui->portTcpIp->setEnabled(!autoresolve);
    // The 0 is for display only. No port is saved while the address is "autoresolve", so a stored
    // 59001 survives and comes back when the box is unticked.
    m_ui->portTcpIp->setText(autoresolve ? QStringLiteral("0") : QString::number(port));
}

void zqnprefs::saveLogSettings()
{
    // On failure the controls still hold the unsaved choices, so they are reset before the message
    // appears.
    if (m_context.saveUserSettings([this] {
            saveApplicationLogSettings();
            saveWorkerLogSettings();
        }))
        return;
    showLogging();
    showNotSaved();
}

void zqnprefs::saveApplicationLogSettings()
{
    const bool appLogging = m_ui->enableApplicationLogging->isChecked();
    GroupRecords records{};
    // The array holds pointers to the context's own records and owns none of them. The loop places
    // each record at the index of its kind.
    for (AppenderKind kind : quillmere::logging::ALL_APPENDER_KINDS)
        records[static_cast<std::size_t>(kind)] = &m_context.getAppenderInfo(kind);
    // The network record does not come from the loop; it takes the last slot, where both switch
    // tables have its entry.
    records.back() = &m_context.getEndPointNetworkAppenderInfo();
    const AppenderInfoList list = enabledAsTicked(records, APPLICATION_RECORDS_ON, appLogging);
    const int level = m_ui->applicationLogLevel->currentData().toInt();
    m_context.setAppLoggingEnabled(appLogging);
    m_context.setLogLevel(level);
    m_context.saveLoggingConfiguration(list, level);
}

// What the workers read: their records, all writing to zqnScanDS.log.
void zqnprefs::saveWorkerLogSettings()
{
    const bool dsLogging = m_ui->enableDatasourceLogging->isChecked();
    GroupRecords records{};
    // The workers' records are looked up by appender class name, where the application's are
    // fetched by kind, but they land in the same slots.
    for (AppenderKind kind : quillmere::logging::ALL_APPENDER_KINDS)
        records[static_cast<std::size_t>(kind)] =
            m_context.getDataSourceAppenderInfo(QString::fromLatin1(quillmere::logging::traitsOf(kind).className));
    records.back() = m_context.getDataSourceAppenderInfo(QString::fromLatin1(NETWORK_APPENDER_CLASS));
    const AppenderInfoList list = enabledAsTicked(records, WORKER_RECORDS_ON, dsLogging);
    // The group must be named here, as the application's save calls the same function without one.
    // The context's own log level is left alone, because this level is meant for the workers.
    m_context.saveLoggingConfiguration(list, m_ui->datasourceLogLevel->currentData().toInt(), WORKER_GROUP);
    m_context.setDsLoggingEnabled(dsLogging);
}

// Empty text or "12a" fails the conversion and gives none; so do "0" and "65536", while "1" and
// "65535" are the outermost ports accepted.
std::optional<int> zqnprefs::portToSave() const
{
    bool whole = false;
    const int port = m_ui->portTcpIp->text().toInt(&whole);
    if (!whole || port < 1 || port > 65535)
        return std::nullopt;
    return port;
}

// Writes only what the chosen method uses. The virtual channel saves the method alone, TCP/IP with
// "autoresolve" adds the address, and TCP/IP with another address adds the port as well. Values
// left out keep what was stored before.
void zqnprefs::saveSettings()
{
    const QString method = m_ui->connectionMethodes->currentData().toString();
    const bool tcp = method.compare(TCP_IP, Qt::CaseInsensitive) == 0;
    const QString address = m_ui->addressTcpIp->text();
    const bool withPort = tcp && !isAutoresolve(address);
    // Checked before anything is written: the add-in would take a port of 0 or
    // one beyond 65535 as it stands, and reach no relay.
    const std::optional<int> port = withPort ? portToSave() : std::nullopt;
    if (withPort && !port) {
        quillmere::widgets::showMessageBox(tr("The port must be a whole number from 1 to 65535."), windowTitle(),
                                           platform::MB_ICONWARNING);
        // The form stays as typed, so the user can correct the port and save again.
        return;
    }
    if (m_context.saveUserSettings([&] {
            m_context.setConnectionMethodTunnel(method);
            if (tcp)
                m_context.setTunnelServerAddress(address);
            if (port)
                m_context.setTunnelServerPort(*port);
        }))
        return;
    // Must come before showTunnel: the setters have already put the unsaved values into the
    // caches, and those would be shown as if they had been stored.
    m_context.forgetTunnelSettings();
    showTunnel();
    showNotSaved();
}

// The message names the user scope's storage, the one the tunnel setters write to.
void zqnprefs::showNotSaved()
{
    quillmere::widgets::showSettingsNotSaved(m_context.openSettings(SettingsScope::User)->fileName(), windowTitle());
}

// Changes only the display; the method is written when the user saves.
void zqnprefs::updateConnectionMetodes(int)
{
    m_tcpSelected = m_ui->connectionMethodes->currentIndex() != 0;
    m_ui->tcpConfigBox->setVisible(m_tcpSelected);
}

// Unticking leaves the word "autoresolve" in the address field for the user to replace. Saved
// unchanged, it still counts as automatic and no port is written. The port shown again is the
// context's value, not one typed before the box was ticked.
void zqnprefs::updateautoResolveTcpIp(int)
{
    const bool autoresolve = m_ui->autoResolveTcpIp->isChecked();
    if (autoresolve)
        m_ui->addressTcpIp->setText(AUTORESOLVE);
    m_ui->addressTcpIp->setEnabled(!autoresolve);
    m_ui->portTcpIp->setEnabled(!autoresolve);
    m_ui->portTcpIp->setText(autoresolve ? QStringLiteral("0") : QString::number(m_context.getTunnelServerPort()));
}
