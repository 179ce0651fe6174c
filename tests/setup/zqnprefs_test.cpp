/*
 * Drives the configurator's dialog through its widgets and checks what reaches the user's settings
 * file, what a worker's context loads from it and what the dialog shows afterwards. Tests put
 * machine and user values into temporary settings first, then call open(), which builds a new
 * context and dialog over them, and then work the form. That order matters, because opening reads
 * the values and, where the user override is allowed, writes tunnel values back. Messages to the
 * user are observed as lines of the "messageBox" logger. The last tests turn to the window itself:
 * its return to the front and the room for its texts.
 */
#include "appcontext/appcontextclientconfig.h"
#include "platform/foregroundwindow.h"
#include "qtgui/zqnprefs.h"
#include "support/cuttexts.h"
#include "support/loggercapture.h"
#include "support/processeventsuntil.h"
#include "support/testcontext.h"
#include "support/unwritablesettings.h"
#include "widgets/foregroundlistener.h"
#include "ui_zqnprefs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>

#include <algorithm>
#include <functional>
#include <map>

using quillmere::zqnscan::AppContextClientConfig;
using testing_support::LoggerCapture;
using testing_support::TemporarySettings;
using testing_support::UnwritableUserSettings;

namespace {

using Values = std::map<QString, QString>;

const std::string PORT_REFUSED = "ERROR Zqn Scan Configurator: The port must be a whole number from 1 to 65535.";

using testing_support::processEventsUntil;

class Configurator : public testing::Test
{
protected:
    // The dialog over the settings as they stand now, with a context of its own.
    zqnprefs &open()
    {
        // The old dialog was built over the old context, so it has to go first. Assigning the new
        // context straight away would destroy the old one under a dialog that still exists.
        m_dialog.reset();
        m_context = std::make_unique<AppContextClientConfig>();
        m_dialog = std::make_unique<zqnprefs>(*m_context);
        return *m_dialog;
    }
    // Needs a dialog, so open() has to come first. After another open() the widgets are those of
    // the new dialog, and references taken before it dangle.
    Ui_zqnprefsClass &form() { return m_dialog->form(); }

    // Writes the flag to the machine settings as 1 or 0. The tests set it before open(), since the
    // dialog takes its enabled state from it while opening.
    void allowUserOverride(bool allowed) const
    {
        m_settings.writeMachine(QStringLiteral("EndPoint/allowUserOverride"), allowed ? 1 : 0);
    }
    // Every value of the user key.
    Values userValues() const
    {
        // Reads the ini file itself instead of asking the dialog's context, so the comparisons see
        // what was really stored. Numbers come back as text: a port written as 6000 is compared as
        // "6000".
        QSettings user(m_settings.productFile("user"), QSettings::IniFormat);
        Values values;
        for (const QString &key : user.allKeys())
            values[key] = user.value(key).toString();
        return values;
    }
    // The user key's tunnel values, and their removal: what a save writes is
    // then what is there afterwards, even where it equals what opening wrote back.
    Values tunnelValues() const
    {
        Values tunnel;
        for (const auto &[key, value] : userValues()) {
            if (key.startsWith(QLatin1String("EndPoint/ConnectionMethodTunnel"))
                || key.startsWith(QLatin1String("EndPoint/TcpIp/")))
                tunnel[key] = value;
        }
        return tunnel;
    }
    void removeTunnelValues() const
    {
        // The loop runs over a copy of the values, so removing keys does not disturb it. The
        // removals are written out at the latest when `user` is destroyed at the end of the
        // method, before the caller clicks a button.
        QSettings user(m_settings.productFile("user"), QSettings::IniFormat);
        for (const auto &[key, value] : tunnelValues())
            user.remove(key);
    }

    // QApplication refers to these for as long as it lives, so they stand before it. The array has
    // room for the 13 characters of the name and the terminating null.
    int m_argc = 1;
    char m_name[14] = "zqnprefs_test";
    char *m_argv[2] = {m_name, nullptr};
    QApplication m_application{m_argc, m_argv};
    TemporarySettings m_settings;
    // Members are destroyed in reverse order: the dialog first, then the context it was built
    // over, then the settings and last the application, without which no widget may exist.
    std::unique_ptr<AppContextClientConfig> m_context;
    std::unique_ptr<zqnprefs> m_dialog;
};

struct SaveCase
{
    const char *name;
    // Item 0 is the virtual channel and item 1 is Tcp/Ip.
    int method; // index in the method box
    bool autoresolve;
    QString address;
    QString port;
    Values written; // what "Save configuration" writes; nothing when empty
};

void PrintTo(const SaveCase &param, std::ostream *out)
{
    *out << param.name;
}

class SaveConfiguration : public Configurator, public testing::WithParamInterface<SaveCase>
{};

TEST_P(SaveConfiguration, WritesTheTunnelKeysOfTheMethodAndOnlyAValidPort)
{
    const SaveCase &param = GetParam();
    allowUserOverride(true);
    open();
    form().connectionMethodes->setCurrentIndex(param.method);
    form().autoResolveTcpIp->setChecked(param.autoresolve);
    // With auto-resolve ticked the dialog fills in the address by itself, so a text is entered
    // only without it.
    if (!param.autoresolve)
        form().addressTcpIp->setText(param.address);
    form().portTcpIp->setText(param.port);
    // Opening with the override has just written an address and a port. Left in place, they would
    // look like the result of the save, for instance in the VirtualChannel case, which expects the
    // method key alone.
    removeTunnelValues();
    const LoggerCapture messages("messageBox");

    form().saveConfig->click();

    // A refused port stops the whole save: with an empty `written`, not even the method key may
    // appear, and the message must come exactly once.
    EXPECT_EQ(tunnelValues(), param.written);
    EXPECT_EQ(messages.count(PORT_REFUSED), param.written.empty() ? 1 : 0);
}

const QString METHOD = QStringLiteral("EndPoint/ConnectionMethodTunnel");
const QString ADDRESS = QStringLiteral("EndPoint/TcpIp/TunnelServerAddress");
const QString PORT = QStringLiteral("EndPoint/TcpIp/TunnelServerPort");
const QString HOST = QStringLiteral("relay.example");

// The text "0" passes in the first two cases, where no port is saved, and is refused in PortZero,
// where a host is named and the port counts. 65535 is the last port accepted. An empty text and
// 70000 are refused like 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, SaveConfiguration,
    testing::Values(
        SaveCase{"VirtualChannel", 0, true, {}, QStringLiteral("0"), {{METHOD, QStringLiteral("VirtualChannel")}}},
        SaveCase{"TcpIpWithAutoresolve",
                 1,
                 true,
                 {},
                 QStringLiteral("0"),
                 {{METHOD, QStringLiteral("TcpIp")}, {ADDRESS, QStringLiteral("autoresolve")}}},
        SaveCase{"TcpIpWithAHost",
                 1,
                 false,
                 HOST,
                 QStringLiteral("5000"),
                 {{METHOD, QStringLiteral("TcpIp")}, {ADDRESS, HOST}, {PORT, QStringLiteral("5000")}}},
        SaveCase{"HighestPort",
                 1,
                 false,
                 HOST,
                 QStringLiteral("65535"),
                 {{METHOD, QStringLiteral("TcpIp")}, {ADDRESS, HOST}, {PORT, QStringLiteral("65535")}}},
        SaveCase{"EmptyPort", 1, false, HOST, QString(), {}},
        SaveCase{"PortZero", 1, false, HOST, QStringLiteral("0"), {}},
        SaveCase{"PortBeyond65535", 1, false, HOST, QStringLiteral("70000"), {}}),
    [](const testing::TestParamInfo<SaveCase> &info) { return std::string(info.param.name); });

struct OpenCase
{
    const char *name;
    bool userOverride;
    // Without a value the machine key is not written at all, so the dialog has to fall back on its
    // default.
    std::optional<QString> machineAddress;
    std::optional<int> machinePort;
    Values written; // what opening writes to the user key
};

void PrintTo(const OpenCase &param, std::ostream *out)
{
    *out << param.name;
}

class OpenDialog : public Configurator, public testing::WithParamInterface<OpenCase>
{};

TEST_P(OpenDialog, ShowsTheTunnelAsTheOverrideFlagAllowsAndWritesBackOnlyWithIt)
{
    const OpenCase &param = GetParam();
    allowUserOverride(param.userOverride);
    if (param.machineAddress)
        m_settings.writeMachine(ADDRESS, *param.machineAddress);
    if (param.machinePort)
        m_settings.writeMachine(PORT, *param.machinePort);

    open();

    // The whole user key is compared, not just the tunnel values. Opening must therefore add
    // nothing else, neither a connection method nor any logging value.
    EXPECT_EQ(userValues(), param.written);
    EXPECT_EQ(form().userOverride->isChecked(), param.userOverride);
    for (QWidget *control :
         {static_cast<QWidget *>(form().tunnelLabel), static_cast<QWidget *>(form().connectionMethodes),
          static_cast<QWidget *>(form().saveConfig), static_cast<QWidget *>(form().tcpConfigBox)})
        EXPECT_EQ(control->isEnabled(), param.userOverride) << control->objectName().toStdString();
    // The title's colour is set by style sheet and has to follow the flag along with the enabled
    // state: black when the user may change the box, gray when not.
    EXPECT_EQ(form().tcpConfigBox->styleSheet(), param.userOverride ? QStringLiteral("::title{\n\tcolor:black;\n}")
                                                                    : QStringLiteral("::title{\n\tcolor:gray;\n}"));
    // Logging is the user's own, whatever the machine allows.
    for (QWidget *control :
         {static_cast<QWidget *>(form().enableApplicationLogging), static_cast<QWidget *>(form().applicationLogLevel),
          static_cast<QWidget *>(form().saveAndapply)})
        EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
    EXPECT_EQ(form().tabWidget->currentWidget(), form().tabConfiguration);
}

// Machine values are copied to the user key when the override is allowed: HOST and 6000 give HOST
// and "6000". With no machine values the defaults "autoresolve" and "59001" are written. Without
// the override the same machine values leave the user key empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenDialog,
    testing::Values(
        OpenCase{"OverrideWritesTheMachineValues", true, HOST, 6000, {{ADDRESS, HOST}, {PORT, QStringLiteral("6000")}}},
        OpenCase{"OverrideWritesTheDefaults",
                 true,
                 std::nullopt,
                 std::nullopt,
                 {{ADDRESS, QStringLiteral("autoresolve")}, {PORT, QStringLiteral("59001")}}},
        OpenCase{"NoOverrideWritesNothing", false, HOST, 6000, {}}),
    [](const testing::TestParamInfo<OpenCase> &info) { return std::string(info.param.name); });

TEST_F(Configurator, ReadsStoredValuesWhateverTheirCapitalsAndLevelsBetweenTheItems)
{
    allowUserOverride(true);
    m_settings.writeUser(METHOD, QStringLiteral("tcpIP"));
    m_settings.writeUser(ADDRESS, QStringLiteral("AutoResolve"));
    m_settings.writeUser(PORT, 6000);
    // A level between two items selects the nearest item below it. 55000 lies between 60000 and
    // 50000 and shows as FATAL, the item for 50000; 5000 lies between 10000 and 0 and shows as
    // TRACE, the item for 0.
    m_settings.writeUser(QStringLiteral("EndPoint/Logging/logLevel"), 55000);
    m_settings.writeUser(QStringLiteral("dsWorker/Logging/logLevel"), 5000);

    open();

    EXPECT_EQ(form().connectionMethodes->currentText(), QStringLiteral("Tcp/Ip"));
    // The dialog is never shown in this test, so isVisible() would be false for every widget.
    // isVisibleTo() tells whether the box would show if the dialog did.
    EXPECT_TRUE(form().tcpConfigBox->isVisibleTo(m_dialog.get()));
    EXPECT_TRUE(form().autoResolveTcpIp->isChecked());
    // The address is recognised as auto-resolve whatever its capitals, yet shown as it was stored.
    // The port shows 0 and is locked, although 6000 is stored.
    EXPECT_EQ(form().addressTcpIp->text(), QStringLiteral("AutoResolve"));
    EXPECT_EQ(form().portTcpIp->text(), QStringLiteral("0"));
    EXPECT_FALSE(form().portTcpIp->isEnabled());
    EXPECT_EQ(form().applicationLogLevel->currentText(), QStringLiteral("1 - FATAL"));
    EXPECT_EQ(form().datasourceLogLevel->currentText(), QStringLiteral("6 - TRACE"));

    form().connectionMethodes->setCurrentIndex(0);
    EXPECT_FALSE(form().tcpConfigBox->isVisibleTo(m_dialog.get()));
}

// The port shown after auto-resolve is unticked again is the one saved last,
// not the one read at opening, which the next save would write back.
TEST_F(Configurator, ShowsTheSavedPortWhenAutoresolveIsUntickedAgain)
{
    allowUserOverride(true);
    open();
    // No port is stored beforehand, so opening has read the default 59001. Saving 1234 makes the
    // two distinguishable when the box is unticked again below.
    form().connectionMethodes->setCurrentIndex(1);
    form().autoResolveTcpIp->setChecked(false);
    form().addressTcpIp->setText(HOST);
    form().portTcpIp->setText(QStringLiteral("1234"));
    form().saveConfig->click();

    form().autoResolveTcpIp->setChecked(true);
    EXPECT_EQ(form().addressTcpIp->text(), QStringLiteral("autoresolve"));
    EXPECT_EQ(form().portTcpIp->text(), QStringLiteral("0"));
    form().autoResolveTcpIp->setChecked(false);
    EXPECT_EQ(form().portTcpIp->text(), QStringLiteral("1234"));
}

struct LoggingCase
{
    const char *name;
    bool ticked; // both boxes
    // Both items are indexes into the level boxes and likewise into LEVELS.
    int applicationLevelItem;
    int workerLevelItem;
};

void PrintTo(const LoggingCase &param, std::ostream *out)
{
    *out << param.name;
}

class SaveAndApply : public Configurator, public testing::WithParamInterface<LoggingCase>
{
protected:
    // Opens a new dialog, sets both groups and applies them. The boxes are set explicitly, so the
    // result does not depend on what opening showed.
    void save(const LoggingCase &param)
    {
        open();
        form().enableApplicationLogging->setChecked(param.ticked);
        form().enableDatasourceLogging->setChecked(param.ticked);
        form().applicationLogLevel->setCurrentIndex(param.applicationLevelItem);
        form().datasourceLogLevel->setCurrentIndex(param.workerLevelItem);
        form().saveAndapply->click();
    }
    // A missing key gives an empty string, which equals neither "1" nor "0". A record that was not
    // written at all is thus told apart from one written as disabled.
    QString user(const QString &key) const { return userValues()[key]; }
};

// This table and the two below it run in parallel: position i of each ON table says whether
// ticking the group's box enables the record at position i here. Position 1, win32debug, is off
// for the application and on for the workers. A new record needs an entry in all three.
const char *const RECORD_KEYS[] = {"console",     "win32debug",       "file",
                                   "rollingfile", "dailyrollingfile", "networkappender"};
constexpr bool APPLICATION_ON[] = {true, false, false, true, false, true};
constexpr bool WORKER_ON[] = {false, true, false, true, false, true};
// Level by position in the level boxes, from 60000 at item 0 down to 0 at item 6.
constexpr int LEVELS[] = {60000, 50000, 40000, 30000, 20000, 10000, 0};

TEST_P(SaveAndApply, StoresEveryRecordOfBothGroupsWithTheLevelsOfTheBoxes)
{
    const LoggingCase &param = GetParam();
    save(param);

    EXPECT_EQ(user(QStringLiteral("EndPoint/Logging/appLogging")), param.ticked ? "1" : "0");
    EXPECT_EQ(user(QStringLiteral("EndPoint/Logging/dsLogging")), param.ticked ? "1" : "0");
    EXPECT_EQ(user(QStringLiteral("EndPoint/Logging/logLevel")).toInt(), LEVELS[param.applicationLevelItem]);
    EXPECT_EQ(user(QStringLiteral("dsWorker/Logging/logLevel")).toInt(), LEVELS[param.workerLevelItem]);
    // The running context must have taken over the new level too, not only the settings file.
    EXPECT_EQ(m_context->getLogLevel(), LEVELS[param.applicationLevelItem]);
    for (std::size_t index = 0; index < std::size(RECORD_KEYS); ++index) {
        const QString record = QLatin1String(RECORD_KEYS[index]);
        SCOPED_TRACE(record.toStdString());
        // Every record is written in every case. Those that are off get an explicit "0", also when
        // the whole group is unticked.
        EXPECT_EQ(user(QStringLiteral("EndPoint/Logging/") + record + QStringLiteral("/enabled")),
                  param.ticked && APPLICATION_ON[index] ? "1" : "0");
        EXPECT_EQ(user(QStringLiteral("dsWorker/Logging/") + record + QStringLiteral("/enabled")),
                  param.ticked && WORKER_ON[index] ? "1" : "0");
    }
    const QString appData = m_settings.path("appdata");
    // The file names are stored whether or not their record is enabled, and they differ by group:
    // zqnScanDS.log for the workers, zqnScanCC.log for the application.
    for (const char *record : {"file", "rollingfile", "dailyrollingfile"}) {
        EXPECT_EQ(user(QStringLiteral("dsWorker/Logging/%1/filename").arg(QLatin1String(record))),
                  appData + QStringLiteral("/Quillmere/ZQN-SCAN/Debug/zqnScanDS.log"));
        EXPECT_EQ(user(QStringLiteral("EndPoint/Logging/%1/filename").arg(QLatin1String(record))),
                  appData + QStringLiteral("/Quillmere/ZQN-SCAN/Debug/zqnScanCC.log"));
    }
}

// What the dialog saves for the workers is what a worker's logging set-up loads.
TEST_P(SaveAndApply, WhatIsSavedForTheWorkersIsWhatTheirContextLoads)
{
    const LoggingCase &param = GetParam();
    save(param);

    testing_support::TestContext worker(QStringLiteral("dsWorker"));
    QStringList enabled;
    for (const auto &record : worker.loadLoggingConfiguration()) {
        if (record->isEnabled())
            enabled << record->getAppenderName().value_or(QString());
    }
    // Of the three records enabled for the workers, two come back as appenders here, in this
    // order. The network appender is not among them, so its flag is read on its own below.
    EXPECT_EQ(enabled, param.ticked ? QStringList({QStringLiteral("log4cplus::Win32DebugAppender"),
                                                   QStringLiteral("log4cplus::RollingFileAppender")})
                                    : QStringList());
    // The doubled slashes reach the same value that is stored under single ones. The fallback -1
    // is no valid result, so a key that is not found fails the comparison.
    EXPECT_EQ(worker.readIntSetting(QStringLiteral("dsWorker//Logging//logLevel"), -1,
                                    quillmere::common::SettingsScope::User),
              LEVELS[param.workerLevelItem]);
    EXPECT_EQ(worker.readIntSetting(QStringLiteral("dsWorker//Logging//networkappender//enabled"), -1,
                                    quillmere::common::SettingsScope::User),
              param.ticked ? 1 : 0);
}

// The items give levels 10000 and 0 with the boxes ticked, and 60000 and 40000 without. The
// application and worker levels differ within each case, so a mix-up of the two groups would show.
INSTANTIATE_TEST_SUITE_P(Cases, SaveAndApply,
                         testing::Values(LoggingCase{"BothBoxesTicked", true, 5, 6},
                                         LoggingCase{"BothBoxesUnticked", false, 0, 2}),
                         [](const testing::TestParamInfo<LoggingCase> &info) { return std::string(info.param.name); });

// Saves over user settings that cannot be written: the dialog says so and shows
// what the file holds, the values stored here when it is where it was, the
// defaults when it is nowhere; the file keeps what it held, also once it can be
// written again.
class UnwritableSave : public Configurator, public testing::WithParamInterface<UnwritableUserSettings::Way>
{
protected:
    // The stored values are chosen to differ from the defaults, so that a dialog showing the file
    // can be told from one showing the defaults. They are read back only after open(), because
    // opening may write as well; m_stored is then the state a failed save must leave.
    void SetUp() override
    {
        allowUserOverride(true);
        m_settings.writeUser(METHOD, QStringLiteral("TcpIp"));
        m_settings.writeUser(ADDRESS, HOST);
        m_settings.writeUser(PORT, 1234);
        m_settings.writeUser(QStringLiteral("EndPoint/Logging/appLogging"), 1);
        m_settings.writeUser(QStringLiteral("EndPoint/Logging/dsLogging"), 1);
        m_settings.writeUser(QStringLiteral("EndPoint/Logging/logLevel"), 10000);
        m_settings.writeUser(QStringLiteral("dsWorker/Logging/logLevel"), 0);
        open();
        m_stored = userValues();
    }
    bool fileWhereItWas() const { return GetParam() == UnwritableUserSettings::Way::FileSizeLimited; }
    // Clicks `button` while the settings cannot be written; how often the
    // dialog said that they were not saved.
    long clickUnwritable(QPushButton &button) const
    {
        // The capture spans the click and the return to writable settings. The inner block ends
        // the obstruction before the lines are counted, so the caller's later look at the file
        // finds it reachable again.
        const LoggerCapture messages("messageBox");
        {
            const UnwritableUserSettings unwritable(GetParam());
            button.click();
        }
        const auto lines = messages.lines();
        // A line counts when it begins with NOT_SAVED and says further on that something cannot be
        // written. What stands between is left open, as it varies with the way the settings are
        // blocked.
        return std::count_if(lines.begin(), lines.end(), [](const std::string &line) {
            return line.rfind(NOT_SAVED, 0) == 0 && line.find(" cannot be written.") != std::string::npos;
        });
    }

    static constexpr const char *NOT_SAVED = "ERROR Zqn Scan Configurator: The settings could not be saved: ";
    Values m_stored;
};

TEST_P(UnwritableSave, SaveConfigurationSaysSoAndShowsWhatTheFileHolds)
{
    // Picks the virtual channel against the stored TcpIp. With the file in place the box must jump
    // back to item 1; with the file out of reach, item 0 is also the default, and the address and
    // port show that the defaults were loaded.
    form().connectionMethodes->setCurrentIndex(0);

    EXPECT_EQ(clickUnwritable(*form().saveConfig), 1);

    EXPECT_EQ(form().connectionMethodes->currentIndex(), fileWhereItWas() ? 1 : 0);
    EXPECT_EQ(form().tcpConfigBox->isVisibleTo(m_dialog.get()), fileWhereItWas());
    EXPECT_EQ(form().addressTcpIp->text(), fileWhereItWas() ? HOST : QStringLiteral("autoresolve"));
    EXPECT_EQ(form().portTcpIp->text(), fileWhereItWas() ? QStringLiteral("1234") : QStringLiteral("0"));
    EXPECT_EQ(userValues(), m_stored);
}

TEST_P(UnwritableSave, SaveAndApplySaysSoAndShowsWhatTheFileHolds)
{
    form().enableApplicationLogging->setChecked(false);
    form().enableDatasourceLogging->setChecked(false);
    // Items 0 and 2 are neither the stored levels nor the default INFO, so a dialog that merely
    // kept the user's choice would fail in both cases.
    form().applicationLogLevel->setCurrentIndex(0);
    form().datasourceLogLevel->setCurrentIndex(2);

    EXPECT_EQ(clickUnwritable(*form().saveAndapply), 1);

    EXPECT_EQ(form().enableApplicationLogging->isChecked(), fileWhereItWas());
    EXPECT_EQ(form().enableDatasourceLogging->isChecked(), fileWhereItWas());
    EXPECT_EQ(form().applicationLogLevel->currentText(),
              fileWhereItWas() ? QStringLiteral("5 - DEBUG") : QStringLiteral("4 - INFO"));
    EXPECT_EQ(form().datasourceLogLevel->currentText(),
              fileWhereItWas() ? QStringLiteral("6 - TRACE") : QStringLiteral("4 - INFO"));
    EXPECT_EQ(userValues(), m_stored);
}

INSTANTIATE_TEST_SUITE_P(Ways, UnwritableSave,
                         testing::Values(UnwritableUserSettings::Way::FileSizeLimited,
                                         UnwritableUserSettings::Way::FolderIsAFile),
                         [](const auto &info) { return std::string(testing_support::wayName(info.param)); });

TEST_F(Configurator, ARequestFromAnotherProcessBringsTheDialogBackToTheFront)
{
    open();
    ForegroundListener listener(*m_dialog);
    ASSERT_NE(listener.handle(), 0u);
    m_dialog->showMinimized();
    // Minimising may take effect only once events are handled. Without this wait the last check
    // could pass before the window had ever been minimised.
    ASSERT_TRUE(processEventsUntil([&] { return m_dialog->isMinimized(); }));

    ASSERT_TRUE(platform::bringToForeground(listener.handle()));

    EXPECT_TRUE(processEventsUntil([&] { return m_dialog->isVisible() && !m_dialog->isMinimized(); }));
}

// What the user sees at the default font, on both tabs and with either
// method: every text in full, and the same size whichever tab is shown.
TEST_F(Configurator, OpensAtASizeWhereEveryTextShowsOnEitherTab)
{
    using testing_support::cutTexts;
    // Refers to the dialog through m_dialog, so it always looks at the one opened last, although
    // open() replaces it in each round.
    const auto allShown = [this] { return cutTexts(*m_dialog).empty(); };
    allowUserOverride(true);
    for (const char *method : {"VirtualChannel", "TcpIp"}) {
        SCOPED_TRACE(method);
        m_settings.writeUser(QStringLiteral("EndPoint/ConnectionMethodTunnel"), QLatin1String(method));
        zqnprefs &dialog = open();
        dialog.show();
        QCoreApplication::processEvents();
        // Taken after events have run, so that it is the settled size which the tab switch is
        // compared with.
        const QSize opened = dialog.size();
        EXPECT_EQ(cutTexts(dialog), std::vector<std::string>());

        form().tabWidget->setCurrentWidget(form().tabLogging);
        QCoreApplication::processEvents();
        EXPECT_EQ(cutTexts(dialog), std::vector<std::string>());
        EXPECT_EQ(dialog.size(), opened) << "a tab switch keeps the size";

        // The other method shows or hides the TcpIp box: the dialog follows.
        form().tabWidget->setCurrentWidget(form().tabConfiguration);
        // Switches to the other of the two items: 0 becomes 1 and 1 becomes 0. The first round
        // thus makes the TcpIp box appear, the second makes it disappear.
        form().connectionMethodes->setCurrentIndex(1 - form().connectionMethodes->currentIndex());
        // The result is not checked here, because the comparison that follows fails as well and
        // names the texts that are still cut.
        processEventsUntil(allShown);
        EXPECT_EQ(cutTexts(dialog), std::vector<std::string>());
    }
}

} // namespace
