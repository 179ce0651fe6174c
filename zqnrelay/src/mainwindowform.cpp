/*
 * Builds the main window's widgets: a header of fixed height above three tabs for statistics,
 * logging and configuration. setupUi calls one builder per page, and each builder places its
 * widgets in a grid and keeps pointers to those that the window later fills, reads or connects.
 * Most widgets are created without a parent and get one when a layout or tab takes them in, so
 * Qt's parent tree frees them. No signals are connected here, and the members are usable only
 * after setupUi has run.
 */
#include "qtgui/mainwindowform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>

#include <iterator>

namespace {

// Has to hold the logo, whose picture MainWindow places at y = 2 with a height of 58, so that it
// ends at 60.
constexpr int HeaderHeight = 64;
constexpr int SectionTitlePixels = 16;
constexpr int JpegSliderMinimumWidth = 200;

// Returns the label so that the caller can keep it; captions that never change are simply left to
// the grid.
QLabel *addLabel(QGridLayout *grid, const QString &text, int row, int column)
{
    auto *label = new QLabel(text);
    grid->addWidget(label, row, column);
    return label;
}

QLabel *sectionTitle(const QString &text)
{
    auto *title = new QLabel(text);
    // Works on a copy of the label's font, so that only the size differs from the default.
    QFont font = title->font();
    font.setPixelSize(SectionTitlePixels);
    title->setFont(font);
    return title;
}

QSlider *horizontalSlider(int minimum, int maximum)
{
    auto *slider = new QSlider(Qt::Horizontal);
    // Qt clamps values outside this range, so it also bounds what MainWindow can read back and
    // save.
    slider->setRange(minimum, maximum);
    return slider;
}

// "Log level:" and the box, then stretch.
QHBoxLayout *levelRow(QComboBox *box)
{
    // The row has no owner until the caller adds it to the page's grid.
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Log level:")));
    row->addWidget(box);
    row->addStretch();
    return row;
}

} // namespace

void MainWindowForm::setupUi(QMainWindow *window)
{
    auto *central = new QWidget(window);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    headerFrame = new QFrame;
    // Equal minimum and maximum fix the height, so the tabs get all the space gained when the
    // window grows.
    headerFrame->setMinimumHeight(HeaderHeight);
    headerFrame->setMaximumHeight(HeaderHeight);
    layout->addWidget(headerFrame);
    auto *body = new QFrame;
    auto *bodyLayout = new QVBoxLayout(body);
    tabs = new QTabWidget;
    tabs->addTab(statisticsPage(), QStringLiteral("Statistics"));
    tabs->addTab(loggingPage(), QStringLiteral("Logging"));
    tabs->addTab(configurationPage(), QStringLiteral("Configuration"));
    bodyLayout->addWidget(tabs);
    layout->addWidget(body);
    window->setCentralWidget(central);
}

QWidget *MainWindowForm::statisticsPage()
{
    auto *page = new QWidget;
    auto *grid = new QGridLayout(page);
    // Ties each caption to the member that receives its value label, so one loop both lays out the
    // rows and sets the pointers. The rows below are numbered by hand: the table fills 0 to 5, and
    // another entry would run into the spacer at 6.
    const struct
    {
        const char *label;
        const char *initial;
        QLabel *MainWindowForm::*value;
    } rows[] = {
        {"Bytes / Packets received :", "0", &MainWindowForm::receivedValue},
        {"Bytes / Packets sent :", "0", &MainWindowForm::sentValue},
        {"Receive transfer rate / packets :", "0 B/s", &MainWindowForm::receiveRateValue},
        {"Sending transfer rate / packets :", "0 B/s", &MainWindowForm::sendRateValue},
        {"Active connections :", "0", &MainWindowForm::activeConnectionsValue},
        {"Total connections :", "0", &MainWindowForm::totalConnectionsValue},
    };
    for (int row = 0; row < static_cast<int>(std::size(rows)); ++row) {
        addLabel(grid, QString::fromLatin1(rows[row].label), row, 0);
        // For row 2 this stores the label that starts as "0 B/s" in receiveRateValue.
        this->*rows[row].value = addLabel(grid, QString::fromLatin1(rows[row].initial), row, 1);
    }
    addLabel(grid, QStringLiteral(" "), 6, 1);
    resetStatistics = new QPushButton(QStringLiteral("reset statistics"));
    grid->addWidget(resetStatistics, 7, 0);
    // The empty column 2 and row 8 take all spare space, which keeps the figures together at the
    // top left.
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(8, 1);
    return page;
}

QWidget *MainWindowForm::loggingPage()
{
    auto *page = new QWidget;
    auto *grid = new QGridLayout(page);
    enableApplicationLogging = new QCheckBox(QStringLiteral("Enable application logging"));
    // Both level boxes stay empty here; MainWindow::setupLogging fills them.
    applicationLogLevel = new QComboBox;
    grid->addWidget(enableApplicationLogging, 0, 0);
    grid->addLayout(levelRow(applicationLogLevel), 0, 1);
    enableDataSourceLogging = new QCheckBox(QStringLiteral("Enable dataSource logging"));
    dataSourceLogLevel = new QComboBox;
    grid->addWidget(enableDataSourceLogging, 1, 0);
    grid->addLayout(levelRow(dataSourceLogLevel), 1, 1);
    saveAndApply = new QPushButton(QStringLiteral("Save and apply"));
    grid->addWidget(saveAndApply, 2, 0);
    displayLogging = new QCheckBox(QStringLiteral("display logging"));
    grid->addWidget(displayLogging, 3, 0);
    clearWindow = new QPushButton(QStringLiteral("clear window"));
    grid->addWidget(clearWindow, 3, 1, Qt::AlignRight);
    logList = new QListWidget;
    logList->setViewMode(QListView::ListMode);
    // Spans one row and both columns, so the list is as wide as everything above it.
    grid->addWidget(logList, 4, 0, 1, 2);
    return page;
}

QWidget *MainWindowForm::configurationPage()
{
    auto *page = new QWidget;
    auto *grid = new QGridLayout(page);
    overrideLabel = addLabel(grid, QStringLiteral("Configuration override able by user"), 0, 0);
    overrideBox = new QCheckBox;
    // Only displays whether overriding is allowed; the user cannot change it here.
    overrideBox->setEnabled(false);
    grid->addWidget(overrideBox, 0, 1);
    useLabel = addLabel(grid, QStringLiteral("Use compression"), 1, 0);
    useBox = new QCheckBox;
    grid->addWidget(useBox, 1, 1);
    suppressLabel = addLabel(grid, QStringLiteral("Suppress compression dialogs"), 2, 0);
    suppressBox = new QCheckBox;
    grid->addWidget(suppressBox, 2, 1);
    addLabel(grid, QStringLiteral(" "), 3, 0);
    // Fills rows 4 to 11, which is why the buttons follow in row 12.
    addCompressionRows(grid);
    saveSettings = new QPushButton(QStringLiteral("Save settings"));
    reloadSettings = new QPushButton(QStringLiteral("Reload settings"));
    grid->addWidget(saveSettings, 12, 0);
    grid->addWidget(reloadSettings, 12, 1);
    for (int column = 0; column <= 3; ++column)
        grid->setColumnStretch(column, 0);
    // Column 12 and row 20 lie beyond the used cells and take the spare space, so the controls do
    // not spread apart.
    grid->setColumnStretch(12, 1);
    grid->setRowStretch(20, 1);
    return page;
}

// Uses fixed rows of the grid it is given, so adding a row here means moving the buttons in
// configurationPage as well.
void MainWindowForm::addCompressionRows(QGridLayout *grid)
{
    nativeTitle = sectionTitle(QStringLiteral("Compression settings for Native / File Transfer mode"));
    grid->addWidget(nativeTitle, 4, 0, 1, 2);
    blackWhiteLabel = addLabel(grid, QStringLiteral("Black & White picture compression"), 5, 0);
    blackWhiteValue = addLabel(grid, QStringLiteral("CCITTFAX G4 (lossless, not adjustable)"), 5, 1);
    grayLabel = addLabel(grid, QStringLiteral("Gray picture compression"), 6, 0);
    grayValue = addLabel(grid, QStringLiteral("Lempel-Ziv-Welch (lossless, not adjustable)"), 6, 1);
    jpegLabel = addLabel(grid, QStringLiteral("Color picture compression (Jpeg)"), 7, 0);
    // Positions 1 to 100 stand for quality 99 down to 0, as MainWindow converts with 100 minus the
    // value.
    jpegSlider = horizontalSlider(1, 100);
    jpegSlider->setMinimumWidth(JpegSliderMinimumWidth);
    grid->addWidget(jpegSlider, 7, 1);
    jpegValue = addLabel(grid, QString(), 7, 2);
    // This inner grid belongs to no widget yet; its labels get their parent when addLayout joins
    // it to the page's grid.
    auto *qualityRow = new QGridLayout;
    goodQualityLabel = addLabel(qualityRow, QStringLiteral("good quality (big)"), 0, 0);
    lowQualityLabel = addLabel(qualityRow, QStringLiteral("low quality(small)"), 0, 1);
    lowQualityLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addLayout(qualityRow, 8, 1);
    addLabel(grid, QStringLiteral(" "), 9, 0);
    memoryTitle = sectionTitle(QStringLiteral("Compression settings for Memory Transfer mode"));
    grid->addWidget(memoryTitle, 10, 0, 1, 2);
    gzipLabel = addLabel(grid, QStringLiteral("Compression level (Gzip),<br>applies to all color depths"), 11, 0);
    // Unlike the JPEG slider, its value is the stored level itself, with -1 as a position below 0
    // to 9.
    gzipSlider = horizontalSlider(-1, 9);
    grid->addWidget(gzipSlider, 11, 1);
    gzipValue = addLabel(grid, QString(), 11, 2);
}
