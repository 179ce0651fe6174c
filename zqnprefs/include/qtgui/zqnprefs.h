#pragma once

#include <QDialog>

#include <memory>
#include <optional>

class QIntValidator;
class Ui_zqnprefsClass;

namespace quillmere::zqnscan {
class AppContextClientConfig;
}

// The configurator's dialog: the tunnel the client add-in takes to the relay,
// changeable when the machine allows user overrides, and the logging of the
// group "EndPoint" and of the workers.
class zqnprefs : public QDialog
{
    Q_OBJECT

public:
    explicit zqnprefs(quillmere::zqnscan::AppContextClientConfig &context, QWidget *parent = nullptr);
    ~zqnprefs() override;

    Ui_zqnprefsClass &form() { return *m_ui; }

public slots:
    void saveLogSettings();
    void saveSettings();
    void updateConnectionMetodes(int state);
    void updateautoResolveTcpIp(int state);

private:
    void setupHeader();
    void setupLogging();
    void setupTunnel();
    void activateTabLayouts();
    // What the settings hold, at the start and after a save that could not
    // write them.
    void showLogging();
    void showTunnel();
    void showTunnelAddress();
    // Tells that a save could not write the settings.
    void showNotSaved();
    // The port to save: a whole number from 1 to 65535; none otherwise.
    std::optional<int> portToSave() const;
    void saveApplicationLogSettings();
    void saveWorkerLogSettings();

    quillmere::zqnscan::AppContextClientConfig &m_context;
    std::unique_ptr<Ui_zqnprefsClass> m_ui;
    bool m_tcpSelected = false;
    QIntValidator *m_portValidator;
};
