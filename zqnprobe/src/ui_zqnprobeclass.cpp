/*
 * Builds the scanner window's widgets, layouts and menus in code and gives them their texts.
 * setupUi is the entry: it makes the frames from the outside in and calls the other methods in
 * between, each of which hangs its widgets on a parent that exists by then. The texts come last,
 * as retranslateUi writes to widgets from all the earlier steps. No signal is connected here;
 * zqnprobe does that and decides what is visible or enabled.
 */
#include "qtgui/ui_zqnprobeclass.h"

#include "qtgui/imageview.h"
#include "widgets/wholeitems.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QVBoxLayout>

namespace {

// Each call here passes just a parent after the name, and that parent deletes the widget:
// named<QFrame>("m_headerFrame", m_centralWidget) is new QFrame(m_centralWidget) with the object
// name set. The name must be Latin-1.
template <typename Widget, typename... Arguments>
Widget *named(const char *name, Arguments &&...arguments)
{
    auto *widget = new Widget(std::forward<Arguments>(arguments)...);
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QLabel *resultLabel(const char *name, QWidget *parent)
{
    auto *label = named<QLabel>(name, parent);
    QFont font = label->font();
    font.setPointSize(12);
    label->setFont(font);
    return label;
}

} // namespace

void Ui_zqnprobeClass::setupUi(QMainWindow *window)
{
    window->setObjectName(QStringLiteral("zqnprobeClass"));
    window->resize(500, 600);
    window->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    window->setIconSize(QSize(24, 24));
    window->setWindowIcon(QIcon(QStringLiteral(":/images/zqnscan_32_32_32.ico")));

    m_centralWidget = named<QWidget>("m_centralWidget", window);
    auto *central = new QVBoxLayout(m_centralWidget);
    // Without spacing and margins the header reaches the window's edges; the main frame brings its
    // own margins of 11 pixels.
    central->setSpacing(0);
    central->setContentsMargins(0, 0, 0, 0);
    m_headerFrame = named<QFrame>("m_headerFrame", m_centralWidget);
    m_headerFrame->setFixedHeight(64);
    central->addWidget(m_headerFrame);

    m_mainFrame = named<QFrame>("m_mainFrame", m_centralWidget);
    auto *main = new QVBoxLayout(m_mainFrame);
    main->setSpacing(6);
    main->setContentsMargins(11, 11, 11, 11);
    central->addWidget(m_mainFrame);

    m_resultFrame = named<QFrame>("m_resultFrame", m_mainFrame);
    auto *result = new QHBoxLayout(m_resultFrame);
    // Stretch 1 here and on m_logWindowBox splits the spare height between the two; when the log
    // is hidden, the result frame gets it all.
    main->addWidget(m_resultFrame, 1);
    // Has to follow m_resultFrame, its parent, and precede the next line, which needs the
    // m_currentStatusFrame it makes.
    setupStatusColumn();
    result->addWidget(m_currentStatusFrame);
    frame = named<QFrame>("frame", m_resultFrame);
    // Without a selector the rule also reaches child widgets, so the image view gets the dark
    // background too.
    frame->setStyleSheet(QStringLiteral("background-color:rgb(54, 54, 54);"));
    auto *imageLayout = new QVBoxLayout(frame);
    m_imageView = named<ImageView>("m_imageView", frame);
    imageLayout->addWidget(m_imageView);
    result->addWidget(frame, 1);

    setupLogControls();
    main->addWidget(m_showDetailFrame);
    m_logWindowBox = named<QListWidget>("m_logWindowBox", m_mainFrame);
    main->addWidget(m_logWindowBox, 1);

    window->setCentralWidget(m_centralWidget);
    setupMenus(window);
    m_statusBar = named<QStatusBar>("m_statusBar", window);
    window->setStatusBar(m_statusBar);
    retranslateUi(window);
}

void Ui_zqnprobeClass::setupStatusColumn()
{
    m_currentStatusFrame = named<QFrame>("m_currentStatusFrame", m_resultFrame);
    auto *column = new QVBoxLayout(m_currentStatusFrame);
    m_dsLabel = named<QLabel>("m_dsLabel", m_currentStatusFrame);
    m_dsSelectBox = named<QComboBox>("m_dsSelectBox", m_currentStatusFrame);
    quillmere::widgets::showItemsWhole(*m_dsSelectBox);
    m_startScanButton = named<QPushButton>("m_startScanButton", m_currentStatusFrame);
    m_statusFrame = named<QFrame>("m_statusFrame", m_currentStatusFrame);
    auto *grid = new QGridLayout(m_statusFrame);
    m_dsmStateLabel = named<QLabel>("m_dsmStateLabel", m_statusFrame);
    m_dsmState = named<QLabel>("m_dsmState", m_statusFrame);
    label = named<QLabel>("label", m_statusFrame);
    m_resultFrame_2 = named<QFrame>("m_resultFrame_2", m_statusFrame);
    auto *results = new QVBoxLayout(m_resultFrame_2);
    // The two result labels share one grid cell through m_resultFrame_2, and zqnprobe::refresh
    // shows one of them at a time.
    m_labelOK = resultLabel("m_labelOK", m_resultFrame_2);
    m_labelOK->setStyleSheet(QStringLiteral("color:rgb(0, 150, 0);"));
    m_labelFailed = resultLabel("m_labelFailed", m_resultFrame_2);
    m_labelFailed->setStyleSheet(QStringLiteral("color:rgb(220, 0, 0);"));
    results->addWidget(m_labelOK);
    results->addWidget(m_labelFailed);
    grid->addWidget(m_dsmStateLabel, 0, 0);
    grid->addWidget(m_dsmState, 0, 1);
    grid->addWidget(label, 1, 0);
    grid->addWidget(m_resultFrame_2, 1, 1);
    m_resetFailedButton = named<QPushButton>("m_resetFailedButton", m_currentStatusFrame);
    m_SaveImage = named<QPushButton>("m_SaveImage", m_currentStatusFrame);
    // The order of the list is the order on screen, from top to bottom. The element type is
    // spelled out because pointers to different classes give no common type to deduce.
    for (QWidget *widget : std::initializer_list<QWidget *>{m_dsLabel, m_dsSelectBox, m_startScanButton, m_statusFrame,
                                                            m_resetFailedButton, m_SaveImage})
        column->addWidget(widget);
    column->addStretch();
}

void Ui_zqnprobeClass::setupLogControls()
{
    m_showDetailFrame = named<QFrame>("m_showDetailFrame", m_mainFrame);
    auto *controls = new QHBoxLayout(m_showDetailFrame);
    m_showDetailsCB = named<QCheckBox>("m_showDetailsCB", m_showDetailFrame);
    m_copyLogToClipButton = named<QPushButton>("m_copyLogToClipButton", m_showDetailFrame);
    m_copyLogToFileButton = named<QPushButton>("m_copyLogToFileButton", m_showDetailFrame);
    controls->addWidget(m_showDetailsCB);
    // The stretch holds the check box at the left and pushes the copy buttons to the right.
    controls->addStretch();
    controls->addWidget(m_copyLogToClipButton);
    controls->addWidget(m_copyLogToFileButton);
}

void Ui_zqnprobeClass::setupMenus(QMainWindow *window)
{
    m_actionRescanDS = named<QAction>("m_actionRescanDS", window);
    m_actionQuit = named<QAction>("m_actionQuit", window);
    m_actionUseDSM2 = named<QAction>("m_actionUseDSM2", window);
    m_actionUseDSM2->setCheckable(true);
    m_actionShowUserInterface = named<QAction>("m_actionShowUserInterface", window);
    m_actionShowUserInterface->setCheckable(true);
    // Only a starting value: zqnprobe::initialLoad sets the mark again from the context.
    m_actionShowUserInterface->setChecked(true);
    m_actionAbout = named<QAction>("m_actionAbout", window);

    m_menuBar = named<QMenuBar>("m_menuBar", window);
    m_menuFile = named<QMenu>("m_menuFile", m_menuBar);
    m_menuOptions = named<QMenu>("m_menuOptions", m_menuBar);
    m_menuHelp = named<QMenu>("m_menuHelp", m_menuBar);
    // Being a child of the menu bar does not put a menu on it: its menuAction has to be added, and
    // the order of these calls is the order on the bar.
    m_menuBar->addAction(m_menuFile->menuAction());
    m_menuBar->addAction(m_menuOptions->menuAction());
    m_menuBar->addAction(m_menuHelp->menuAction());
    m_menuFile->addAction(m_actionRescanDS);
    m_menuFile->addSeparator();
    m_menuFile->addAction(m_actionQuit);
    m_menuOptions->addAction(m_actionUseDSM2);
    m_menuOptions->addAction(m_actionShowUserInterface);
    m_menuHelp->addAction(m_actionAbout);
    window->setMenuBar(m_menuBar);
}

// Creates nothing, so it can run again for another language, but it also puts back the starting
// text of m_dsmState, which then stays until the next zqnprobe::refresh.
void Ui_zqnprobeClass::retranslateUi(QMainWindow *window)
{
    // The context "zqnprobeClass" is part of the lookup, so translation files must use it too;
    // without a translation the English text itself comes back.
    const auto tr = [](const char *text) { return QApplication::translate("zqnprobeClass", text); };
    window->setWindowTitle(tr("Zqn Scanning Application"));
    m_dsLabel->setText(tr("DataSource :"));
    m_startScanButton->setText(tr("Start Scan"));
    m_dsmStateLabel->setText(tr("DSM State :"));
    m_dsmState->setText(tr("(0) not initied"));
    label->setText(tr("Status :"));
    m_labelOK->setText(tr("OK"));
    m_labelFailed->setText(tr("FAILED"));
    m_resetFailedButton->setText(tr("reset status and requery DSM"));
    m_SaveImage->setText(tr("save image"));
    m_showDetailsCB->setText(tr("Show detailed Infos"));
    m_copyLogToClipButton->setText(tr("Copy Log to Clipboard"));
    m_copyLogToFileButton->setText(tr("Copy Log to File"));
    // The ampersand marks the access key, here Alt+F.
    m_menuFile->setTitle(tr("&File"));
    m_menuOptions->setTitle(tr("Options"));
    m_menuHelp->setTitle(tr("&Help"));
    m_actionRescanDS->setText(tr("Rescan Data Sources"));
    m_actionQuit->setText(tr("&Quit"));
    m_actionUseDSM2->setText(tr("Use Twain 2.0 DSM"));
    m_actionShowUserInterface->setText(tr("Show User Interface"));
    m_actionAbout->setText(tr("&About"));
}
