/*
 * Drives a test scan from the main window: the user's choices go to m_dsm and the context, and the
 * outcome comes back to the controls. The DSM's state number and m_success steer this, and refresh
 * brings the controls in line with both. rescan loads and opens the DSM and fills the source box,
 * doscan opens and enables the selected source, and the source's answers arrive later in
 * handleNativeEvent, where the transfer runs. Log lines come in through customEvent. The
 * constructor only prepares the window; initialLoad has to follow to load a DSM.
 */
#include "qtgui/zqnprobe.h"

#include "appcontext/appcontextscantest.h"
#include "platform/knownfolders.h"
#include "qtgui/imageview.h"
#include "twain/twainstring.h"
#include "utilities/componentlogger.h"
#include "utilities/loglevels.h"
#include "utilities/zqnversion.h"
#include "widgets/flogo.h"
#include "widgets/images.h"
#include "widgets/logview.h"
#include "widgets/messagebox.h"
#include "widgets/uiloggerappender.h"

#include <QApplication>
#include <QClipboard>
#include <QColor>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QSaveFile>
#include <QTextStream>

#include <log4cplus/loggingmacros.h>

ZQN_COMPONENT_LOGGER("Scanner")

namespace {

using quillmere::logging::logAt;
using quillmere::logging::STATE_LOG_LEVEL;

// The numbers are those of m_dsm.state(), which the code below compares directly: doscan opens a
// source at 2, and refresh frees the controls at 3 and locks them at 4.
QString stateText(int state)
{
    switch (state) {
    case 0:
        return QStringLiteral("(0) not inited");
    case 1:
        return QStringLiteral("(1) DSM dll loaded");
    case 2:
        return QStringLiteral("(2) DSM inited");
    case 3:
        return QStringLiteral("(3) DS loaded");
    case 4:
        return QStringLiteral("(4) DS enabled");
    case 5:
        return QStringLiteral("(5) transfering Data");
    default:
        return QStringLiteral("(?) unkown State");
    }
}

} // namespace

zqnprobe::zqnprobe(quillmere::zqnscan::AppContextScanTest &context, QWidget *parent)
    : QMainWindow(parent)
    , m_context(context)
    , m_dsm(context)
{
    // Comes first because setupUi and setupLogo both read pictures from :/images paths.
    quillmere::widgets::registerImages();
    m_ui.setupUi(this);
    setupLogo();
    connectSlots();
    m_dsm.setParentWindow(nativeHandle());
    m_context.setImageView(m_ui.m_imageView);
    m_ui.m_labelFailed->hide();
    m_ui.m_resetFailedButton->hide();
    m_ui.m_SaveImage->setEnabled(false);
    refresh();
}

// The DSM goes before the image it transferred, and the sources with it.
zqnprobe::~zqnprobe()
{
    // The context outlives the window and must not keep a pointer to its image view.
    m_context.setImageView(nullptr);
    m_dsm.shutdown();
}

void zqnprobe::setupLogo()
{
    auto *logo = new quillmere::common::FLogo(m_ui.m_headerFrame);
    logo->attachTo(m_ui.m_headerFrame);
    // The rectangle ends at 5 + 63 = 68 across and 2 + 58 = 60 down, within the header's fixed
    // height of 64.
    logo->loadSvg(QStringLiteral(":/images/zqnscan.svg"), QRectF(5, 2, 63, 58));
    logo->setFont(QFont(QStringLiteral("Arial"), 18));
    logo->setText(QStringLiteral("<b><font color=#f00>ZQN</font> Scan</b> Scanner Test Utility"), 70);
}

// The choice of signals matters to initialLoad and fillDataSourceBox: setChecked does not emit
// triggered and setCurrentIndex does not emit activated, so filling the controls starts neither a
// rescan nor a change of source. stateChanged does follow a setChecked that changes the box.
void zqnprobe::connectSlots()
{
    connect(m_ui.m_actionAbout, &QAction::triggered, this, &zqnprobe::about);
    connect(m_ui.m_actionQuit, &QAction::triggered, qApp, &QCoreApplication::quit);
    connect(m_ui.m_actionShowUserInterface, &QAction::triggered, this, &zqnprobe::updateUserInterfaceSetting);
    connect(m_ui.m_actionUseDSM2, &QAction::triggered, this, &zqnprobe::updateDSMSetting);
    connect(m_ui.m_showDetailsCB, &QCheckBox::stateChanged, this, &zqnprobe::updateShowDetails);
    connect(m_ui.m_actionRescanDS, &QAction::triggered, this, &zqnprobe::rescan);
    connect(m_ui.m_resetFailedButton, &QPushButton::clicked, this, &zqnprobe::rescan);
    connect(m_ui.m_startScanButton, &QPushButton::clicked, this, &zqnprobe::doscan);
    connect(m_ui.m_dsSelectBox, QOverload<int>::of(&QComboBox::activated), this, &zqnprobe::updateSelectedDS);
    connect(m_ui.m_copyLogToClipButton, &QPushButton::clicked, this, &zqnprobe::saveToClipboard);
    connect(m_ui.m_copyLogToFileButton, &QPushButton::clicked, this, &zqnprobe::saveToFile);
    connect(m_ui.m_SaveImage, &QPushButton::clicked, this, &zqnprobe::saveImageToFile);
}

void zqnprobe::initialLoad()
{
    m_ui.m_actionShowUserInterface->setChecked(m_context.showUserInterface());
    m_ui.m_actionUseDSM2->setChecked(false);
    const bool details = m_context.showDetails();
    m_ui.m_showDetailsCB->setChecked(details);
    // Set directly as well: the check box starts unchecked, so with details off setChecked(false)
    // changes nothing, updateShowDetails is not called, and the log would stay visible.
    m_ui.m_logWindowBox->setVisible(details);
    m_dsm.setDsmFileName(QStringLiteral("twain_32.dll"));
    rescan();
}

void zqnprobe::refresh()
{
    const int state = m_dsm.state();
    m_ui.m_dsmState->setText(stateText(state));
    // Other states leave these controls alone: at state 2, for instance, the start button stays as
    // rescan and fillDataSourceBox set it.
    if (state == 3 || state == 4) {
        for (QWidget *widget : {static_cast<QWidget *>(m_ui.m_startScanButton), static_cast<QWidget *>(m_ui.m_showDetailsCB),
                                static_cast<QWidget *>(m_ui.m_copyLogToClipButton),
                                static_cast<QWidget *>(m_ui.m_copyLogToFileButton),
                                static_cast<QWidget *>(m_ui.m_dsSelectBox)})
            widget->setEnabled(state == 3);
        for (QAction *action : {m_ui.m_actionRescanDS, m_ui.m_actionUseDSM2, m_ui.m_actionShowUserInterface})
            action->setEnabled(state == 3);
    }
    m_ui.m_labelOK->setVisible(m_success);
    m_ui.m_labelFailed->setVisible(!m_success);
    m_ui.m_resetFailedButton->setVisible(!m_success);
    // Lets the window repaint between the steps of a long operation. It also runs whatever else is
    // waiting, slots included, so the state may have changed when refresh returns.
    QCoreApplication::processEvents();
}

void zqnprobe::rescan()
{
    m_context.clearDataSources();
    m_ui.m_dsSelectBox->clear();
    m_ui.m_startScanButton->setEnabled(false);
    m_dsm.shutdown();
    // Set before loading, as loadAndOpenDSM refreshes half-way: after a failed run the window
    // would otherwise still show FAILED with the new DSM already loaded.
    m_success = true;
    m_success = loadAndOpenDSM();
    refresh();
    if (!m_success)
        return;
    logAt(logger(), STATE_LOG_LEVEL, "connected to the datasource manager");
    // The box is filled from the context, not from a result of this call, so the query has to come
    // first.
    m_dsm.getDataSources();
    fillDataSourceBox();
}

bool zqnprobe::loadAndOpenDSM()
{
    if (!m_dsm.loadDSM(m_dsm.dsmFileName())) {
        LOG4CPLUS_FATAL(logger(), "Failed to load datasource manager " << m_dsm.dsmFileName().toStdString());
        return false;
    }
    refresh();
    logAt(logger(), STATE_LOG_LEVEL, "loaded DSM " + m_dsm.dsmPath().toStdString());
    if (!m_dsm.openDSM()) {
        LOG4CPLUS_FATAL(logger(), "Failed to connect to the datasource manager!");
        return false;
    }
    return true;
}

// A row's index in the box is the source's index in the context, which updateSelectedDS relies on,
// so both must keep the same order. The first source is selected explicitly, since setCurrentIndex
// does not lead to updateSelectedDS. Without sources the index is -1 and the start button stays
// disabled.
void zqnprobe::fillDataSourceBox()
{
    const std::vector<TW_IDENTITY> sources = m_context.dataSources();
    if (!sources.empty() && m_context.selectDataSource(0))
        m_ui.m_startScanButton->setEnabled(true);
    for (const TW_IDENTITY &source : sources)
        m_ui.m_dsSelectBox->addItem(QString::fromUtf8(twainString(source.ProductName).data(),
                                                      static_cast<int>(twainString(source.ProductName).size())));
    m_ui.m_dsSelectBox->setCurrentIndex(sources.empty() ? -1 : 0);
}

// Only starts the scan; the transfer follows in handleNativeEvent. At state 2 the selected source
// is opened first, and having no selection counts as a failure. With a source already open,
// m_success still holds the previous result, so after a failure nothing is enabled until a rescan
// or a newly opened source sets it again.
void zqnprobe::doscan()
{
    if (m_dsm.state() == 2) {
        const std::optional<TW_IDENTITY> selected = m_context.selectedDataSource();
        m_success = selected && m_dsm.openDS(*selected);
        refresh();
    }
    if (m_success) {
        m_success = m_dsm.enableDS(nativeHandle(), m_context.showUserInterface() ? 1 : 0);
        refresh();
    }
}

void zqnprobe::updateSelectedDS(int index)
{
    if (!m_context.selectDataSource(index))
        return;
    // Closes the source opened for the old choice, so that the next doscan goes through openDS
    // with the new one.
    if (m_dsm.state() == 3)
        m_dsm.closeDS();
    refresh();
}

void zqnprobe::updateDSMSetting()
{
    // This only stores the name; rescan then shuts the old DSM down and loads the one named here.
    m_dsm.setDsmFileName(m_ui.m_actionUseDSM2->isChecked() ? QStringLiteral("twainDSM.dll")
                                                           : QStringLiteral("twain_32.dll"));
    rescan();
}

void zqnprobe::updateUserInterfaceSetting()
{
    m_context.setShowUserInterface(m_ui.m_actionShowUserInterface->isChecked());
}

void zqnprobe::updateShowDetails(int)
{
    const bool details = m_ui.m_showDetailsCB->isChecked();
    m_context.setShowDetails(details);
    m_ui.m_logWindowBox->setVisible(details);
}

void zqnprobe::about()
{
    QMessageBox::about(this, QStringLiteral("About Quillmere ZQN Scan"),
                       QStringLiteral("ZQN Scan Vesion <b>") + QStringLiteral(ZQN_VERSION_TEXT)
                           + QStringLiteral("</b><br><br>"));
}

// Called through MyEventFilter for the messages the pump takes. It answers false in every case, so
// other filters still see the message. What to do comes from processEvent, which is not asked at
// state 2 or lower, where no source is open.
bool zqnprobe::handleNativeEvent(const QByteArray &eventType, void *, long *)
{
    if (eventType != NativeMessagePump::EventType || m_dsm.state() <= 2)
        return false;
    switch (m_dsm.processEvent()) {
    case MSG_XFERREADY:
        // The refresh before transferImages lets the window show the new state while the transfer
        // runs. The source is disabled after a failed transfer too, and the last refresh shows the
        // result.
        m_dsm.beginTransfer();
        refresh();
        m_success = m_dsm.transferImages();
        m_ui.m_SaveImage->setEnabled(m_success && m_dsm.hasImage());
        m_dsm.disableDS();
        refresh();
        break;
    case MSG_CLOSEDSREQ:
        if (m_dsm.state() == 4) {
            m_dsm.disableDS();
            refresh();
        }
        break;
    case MSG_CLOSEDSOK:
        m_dsm.closeDS();
        refresh();
        break;
    default:
        break;
    }
    return false;
}

void zqnprobe::customEvent(QEvent *event)
{
    // Lines that come while details are off are dropped, not kept for later. The cast below relies
    // on QEvent::User being used for LoggingEvent alone.
    if (event->type() != QEvent::User || !m_ui.m_showDetailsCB->isChecked())
        return;
    const auto *line = static_cast<LoggingEvent *>(event);
    appendLogRow(line->getText(), line->getLevel());
}

void zqnprobe::appendLogRow(const QString &text, int level)
{
    // The qualified name is needed, as a plain appendLogRow would find this method instead.
    quillmere::widgets::appendLogRow(*m_ui.m_logWindowBox, text, level);
    m_ui.m_logWindowBox->setUpdatesEnabled(true);
    m_ui.m_logWindowBox->update();
}

void zqnprobe::saveToClipboard()
{
    // The text comes from the log file, not from the list, so it does not depend on whether
    // details are shown.
    QString text;
    QFile file(m_context.logFilePath());
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QTextStream lines(&file);
        while (!lines.atEnd())
            text += lines.readLine() + QLatin1Char('\n');
    }
    QApplication::clipboard()->setText(text);
}

// An empty result means that nothing was chosen, and the callers test for it. The suffix is added
// to a name typed without one: with "log", scan becomes scan.log.
QString zqnprobe::chooseSaveFile(const QString &filter, const QString &suffix)
{
    QFileDialog dialog(this);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(filter);
    dialog.setDefaultSuffix(suffix);
    dialog.setDirectory(QString::fromStdString(platform::desktopFolder().value_or(std::string())));
    dialog.setViewMode(QFileDialog::Detail);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().front();
}

void zqnprobe::saveToFile()
{
    const QString path = chooseSaveFile(QStringLiteral("LogFile (*.log)"), QStringLiteral("log"));
    if (!path.isEmpty())
        copyLogTo(path);
}

void zqnprobe::saveImageToFile()
{
    const QString path = chooseSaveFile(QStringLiteral("Bmp (*.bmp)"), QStringLiteral("bmp"));
    if (!path.isEmpty())
        saveImageTo(path);
}

// The dialog asked before a file is replaced: the copy goes through a
// temporary file renamed over the target, so a failure leaves the old one.
bool zqnprobe::copyLogTo(const QString &path)
{
    QFile log(m_context.logFilePath());
    QSaveFile target(path);
    // The order counts: each step runs only if the one before succeeded, and commit only once the
    // whole log is written, so for a log of 4096 bytes write must return 4096. Without the commit
    // QSaveFile discards what it wrote.
    const bool copied = log.open(QIODevice::ReadOnly) && target.open(QIODevice::WriteOnly)
                        && target.write(log.readAll()) == log.size() && target.commit();
    if (!copied)
        quillmere::widgets::showMessageBox(QStringLiteral("The log could not be copied to ") + path,
                                           QStringLiteral("Copy Log to File"), platform::MB_ICONWARNING);
    return copied;
}

bool zqnprobe::saveImageTo(const QString &path)
{
    const bool saved = m_dsm.saveImage(path);
    if (!saved)
        quillmere::widgets::showMessageBox(QStringLiteral("The image could not be saved to ") + path,
                                           QStringLiteral("save image"), platform::MB_ICONWARNING);
    return saved;
}
