#pragma once

class QCheckBox;
class QComboBox;
class QFrame;
class QGridLayout;
class QLabel;
class QListWidget;
class QMainWindow;
class QPushButton;
class QSlider;
class QTabWidget;
class QWidget;

// The relay window's widgets: a header frame over the tabs "Statistics",
// "Logging" and "Configuration", with their texts and limits. What they show
// and what they do is the window's.
struct MainWindowForm
{
    // Builds the widgets into a new central widget of `window`.
    void setupUi(QMainWindow *window);

    QFrame *headerFrame = nullptr;
    QTabWidget *tabs = nullptr;

    // Statistics
    QLabel *receivedValue = nullptr;
    QLabel *sentValue = nullptr;
    QLabel *receiveRateValue = nullptr;
    QLabel *sendRateValue = nullptr;
    QLabel *activeConnectionsValue = nullptr;
    QLabel *totalConnectionsValue = nullptr;
    QPushButton *resetStatistics = nullptr;

    // Logging
    QCheckBox *enableApplicationLogging = nullptr;
    QComboBox *applicationLogLevel = nullptr;
    QCheckBox *enableDataSourceLogging = nullptr;
    QComboBox *dataSourceLogLevel = nullptr;
    QPushButton *saveAndApply = nullptr;
    QCheckBox *displayLogging = nullptr;
    QPushButton *clearWindow = nullptr;
    QListWidget *logList = nullptr;

    // Configuration
    QLabel *overrideLabel = nullptr;
    QCheckBox *overrideBox = nullptr;
    QLabel *useLabel = nullptr;
    QCheckBox *useBox = nullptr;
    QLabel *suppressLabel = nullptr;
    QCheckBox *suppressBox = nullptr;
    QLabel *nativeTitle = nullptr;
    QLabel *blackWhiteLabel = nullptr;
    QLabel *blackWhiteValue = nullptr;
    QLabel *grayLabel = nullptr;
    QLabel *grayValue = nullptr;
    QLabel *jpegLabel = nullptr;
    QSlider *jpegSlider = nullptr;
    QLabel *jpegValue = nullptr;
    QLabel *goodQualityLabel = nullptr;
    QLabel *lowQualityLabel = nullptr;
    QLabel *memoryTitle = nullptr;
    QLabel *gzipLabel = nullptr;
    QSlider *gzipSlider = nullptr;
    QLabel *gzipValue = nullptr;
    QPushButton *saveSettings = nullptr;
    QPushButton *reloadSettings = nullptr;

private:
    QWidget *statisticsPage();
    QWidget *loggingPage();
    QWidget *configurationPage();
    void addCompressionRows(QGridLayout *grid);
};
