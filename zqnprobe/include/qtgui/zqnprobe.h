#pragma once

#include "widgets/nativemessagepump.h"
#include "qtgui/ui_zqnprobeclass.h"
#include "twain/dsmwrapper.h"

#include <QMainWindow>

namespace quillmere::zqnscan {
class AppContextScanTest;
}

// The scanner test's main window: it loads the DSM, lists the data sources,
// scans from the selected one, shows the last page and its own log. Every
// widget, slot and DSM call lives on the GUI thread.
class zqnprobe : public QMainWindow
{
    Q_OBJECT

public:
    explicit zqnprobe(quillmere::zqnscan::AppContextScanTest &context, QWidget *parent = nullptr);
    ~zqnprobe() override;

    // The window the DSM and the sources post their notifications to.
    HWND nativeHandle() const { return m_pump.handle(); }
    // The settings as stored, then the first rescan.
    void initialLoad();
    // The data source's notifications; never consumes the message.
    virtual bool handleNativeEvent(const QByteArray &eventType, void *message, long *result);

    // What the file dialogs' confirmations lead to.
    bool saveImageTo(const QString &path);
    bool copyLogTo(const QString &path);

    const Ui_zqnprobeClass &form() const { return m_ui; }
    const DSMWrapper &dsm() const { return m_dsm; }

public slots:
    void about();
    void updateUserInterfaceSetting();
    void updateDSMSetting();
    void updateShowDetails(int state);
    void rescan();
    void doscan();
    void updateSelectedDS(int index);
    void saveToClipboard();
    void saveToFile();
    void saveImageToFile();

protected:
    void customEvent(QEvent *event) override;

private:
    void setupLogo();
    void connectSlots();
    void refresh();
    bool loadAndOpenDSM();
    void fillDataSourceBox();
    void appendLogRow(const QString &text, int level);
    QString chooseSaveFile(const QString &filter, const QString &suffix);

    quillmere::zqnscan::AppContextScanTest &m_context;
    Ui_zqnprobeClass m_ui;
    DSMWrapper m_dsm;
    NativeMessagePump m_pump;
    bool m_success = true;
};
