/*
 * Exercises the relay's main window in one process, from the texts it paints up to a tunnel opened
 * against an add-in process. Plain tests check the text, level and rate helpers on fixed values.
 * The window tests share a fixture: a test stores its settings first, then open() builds the
 * window over the process-wide context and makes it the receiver of the context's events. Traffic
 * and connection events are sent straight to the window, log lines arrive as posted events that
 * have to be delivered, and user actions are clicks on the form's widgets. Results are read back
 * from the form, the user's settings file, the root logger or captured log lines. The fixture's
 * counter serves as the tick count, so rates age without waiting.
 */
#include "appcontext/appcontexttunnelentrypoint.h"
#include "appcontext/connectionevent.h"
#include "appcontext/guievent.h"
#include "qtgui/mainwindow.h"
#include "qtgui/ratesamplewindow.h"
#include "qtgui/statisticstext.h"
#include "platform/sessionnotification.h"
#include "platform/terminationrequest.h"
#include "platform/windowmessages.h"
#include "support/loggercapture.h"
#include "support/processsettingsfolders.h"
#include "support/relayharness.h"
#include "support/unwritablesettings.h"
#include "support/watchdog.h"
#include "widgets/loglevelbox.h"
#include "widgets/nativemessagepump.h"
#include "widgets/uiloggerappender.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QStatusBar>
#include <QTimer>
#include <gtest/gtest.h>
#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>
#include <log4cplus/nullappender.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

using quillmere::zqnscan::AppContextTunnelEntryPoint;

namespace {

// A number and the text expected for it, used for totals as well as rates.
struct TextCase
{
    // 64 bits wide, since a total may pass 4294967295; the rate cases are narrowed to 32 bits at
    // the call and must fit there.
    std::uint64_t value;
    const char *text;
};

TEST(StatisticsText, TotalsRatesAndGzipLevelsReadAsTheUserExpects)
{
    // The unit changes only above 1024 of the smaller one: 1024 stays "1024 B", while 1025 / 1024
    // = 1.00098 reads "1.001 KB". Three decimals are kept at most and trailing zeros dropped, so
    // 1048577 is "1 MB" and 4294967295, a byte short of 4 GB, rounds up to "4 GB".
    const TextCase totals[] = {{0, "0 B"},          {1024, "1024 B"},       {1025, "1.001 KB"},
                               {1048576, "1024 KB"}, {1048577, "1 MB"},      {1073741824, "1024 MB"},
                               {1073741825, "1 GB"}, {4294967296, "4 GB"},    {4294967295, "4 GB"}};
    for (const TextCase &total : totals)
        EXPECT_EQ(statisticstext::totalText(total.value), QString::fromLatin1(total.text)) << total.value;
    // Rates follow the same steps with "/s" added: 3670016 / 1048576 = 3.5 gives "3.5 MB/s".
    const TextCase rates[] = {{0, "0 B/s"}, {1024, "1024 B/s"}, {1048576, "1024 KB/s"}, {3670016, "3.5 MB/s"}};
    for (const TextCase &rate : rates)
        EXPECT_EQ(statisticstext::rateText(static_cast<std::uint32_t>(rate.value)), QString::fromLatin1(rate.text))
            << rate.value;
    // Only the values with a special meaning carry a word after the number; a level in between,
    // such as 5, stands alone.
    const std::pair<int, const char *> gzip[] = {{-1, "-1 (auto)"}, {0, "0 (uncompressed)"}, {5, "5"}, {9, "9 (best)"}};
    for (const auto &[level, text] : gzip)
        EXPECT_EQ(statisticstext::gzipLevelText(level), QString::fromLatin1(text)) << level;
}

TEST(LogLevelBox, LevelsBetweenTheItemsTakeTheItemBelow)
{
    // The items run from the highest level down, so a larger index means a lower level. 55000 lies
    // between item 0 (60000) and item 1 (50000) and takes 1; 19999 just misses item 4 (20000) and
    // takes 5.
    const std::pair<int, int> items[] = {{60000, 0}, {55000, 1}, {50000, 1}, {20000, 4},
                                         {19999, 5}, {5000, 6},  {0, 6}};
    for (const auto &[level, item] : items)
        EXPECT_EQ(quillmere::widgets::levelItemIndex(level), item) << level;
}

// A sample lives exactly one second by the tick count, also across its wrap.
TEST(RateSampleWindow, SamplesExpireOneSecondAfterTheyCameAlsoWhenTheTickCountWraps)
{
    // The clock is captured by reference: assigning `now` moves the time that the sample window
    // sees.
    std::uint32_t now = 5000;
    RateSampleWindow samples([&now] { return now; });
    samples.addSample(300);
    now = 5500;
    samples.addSample(200);
    // The sample of tick 5000 is exactly 1000 old here and still counts, 300 + 200 = 500. One tick
    // later it is gone and the 200 of tick 5500 remains.
    now = 6000;
    EXPECT_EQ(samples.sumOverLastSecond(), 500u) << "time + 1000 equal to now stays";
    now = 6001;
    EXPECT_EQ(samples.sumOverLastSecond(), 200u);
    EXPECT_EQ(samples.count(), 1u);

    // Its second ends on the last tick before the wrap; the next tick is 0.
    now = 0xFFFFFFFFu - 1000;
    RateSampleWindow wrapping([&now] { return now; });
    wrapping.addSample(700);
    now += 1000;
    EXPECT_EQ(wrapping.sumOverLastSecond(), 700u);
    // `now` goes from 0xFFFFFFFF to 0. A plain test for time + 1000 < now would compare 0xFFFFFFFF
    // < 0 and keep the sample, so its age has to be found by arithmetic that survives the wrap.
    now += 1;
    EXPECT_EQ(wrapping.sumOverLastSecond(), 0u) << "taken just before the wrap";
    EXPECT_EQ(wrapping.count(), 0u);
}

// While the window is hidden nobody asks for the sum: a second of samples is
// all that a stream of traffic leaves all the same.
TEST(RateSampleWindow, SamplesOlderThanASecondGoWhenTheNextComes)
{
    // Samples come at 0, 10, ... 99990. Adding the last one keeps those from 98990 on, which makes
    // 101.
    std::uint32_t now = 0;
    RateSampleWindow samples([&now] { return now; });
    for (; now < 100000; now += 10)
        samples.addSample(1);
    // The count has to be asked before the sum. The clock now stands at 100000, and taking the sum
    // drops the sample of 98990, which leaves 99000 to 99990, 100 samples of 1.
    EXPECT_EQ(samples.count(), 101u) << "the samples of the last second, its two ends included";
    EXPECT_EQ(samples.sumOverLastSecond(), 100u) << "one more has aged since";
}

// The window over the process's one context, whose settings folders are this
// process's own; each test starts from empty settings.
class RelayWindow : public testing::Test
{
protected:
    // Runs once for each test suite, hence again for the suite derived from this fixture.
    static void SetUpTestSuite()
    {
        s_folder = testing_support::useProcessSettingsFolders();
        // Channels and pipes of its own: a tunnel that opens reaches only the
        // add-in that the test started.
        s_environment = new RelayEnvironment;
        s_environment->adoptInThisProcess();
        // QApplication keeps references to argc and argv, so they must live as long as it does.
        // Being static also means that a second run of this function makes no second application,
        // of which a process may have just one.
        static int argc = 1;
        static char name[] = "relay_window_tests";
        static char *argv[] = {name, nullptr};
        static QApplication application(argc, argv);
        log4cplus::registerUILoggerAppender();
    }

    // The files go first and the caches after them, so that values read for the previous test
    // cannot outlive their file.
    void SetUp() override
    {
        QFile::remove(settingsFile("machine"));
        QFile::remove(settingsFile("user"));
        context().clearRuntimeState();
    }

    // The context is a singleton and outlives the window, which is destroyed with the fixture
    // after this. Its pointer to the window must be cleared before that.
    void TearDown() override
    {
        context().setMainWindow(nullptr);
        context().setApplication(nullptr);
    }

    static AppContextTunnelEntryPoint &context() { return AppContextTunnelEntryPoint::instance(); }
    // `scope` is "machine" or "user", the name of the folder below the process's settings folder.
    static QString settingsFile(const char *scope)
    {
        return s_folder + QLatin1Char('/') + QLatin1String(scope) + QStringLiteral("/Quillmere/ZQN-SCAN.ini");
    }
    // The temporary QSettings writes the file when it is destroyed at the end of the statement.
    // This bypasses the context, so tests store their values before open(), while its caches are
    // still empty.
    static void write(const char *scope, const QString &key, const QVariant &value)
    {
        QSettings(settingsFile(scope), QSettings::IniFormat).setValue(key, value);
    }
    // Asks the user's file rather than the context, so an expectation shows what was stored and
    // not what is cached. A missing key gives an invalid QVariant, whose toInt() is 0.
    static QVariant readUser(const QString &key)
    {
        return QSettings(settingsFile("user"), QSettings::IniFormat).value(key);
    }

    // The window, receiving the context's events.
    MainWindow &open()
    {
        // The window reads its time from m_now, so a test ages the samples by adding to it.
        m_window = std::make_unique<MainWindow>([this] { return m_now; });
        context().setApplication(qApp);
        context().setMainWindow(m_window.get());
        return *m_window;
    }
    // Valid only after open(), which creates the window.
    const MainWindowForm &form() const { return m_window->form(); }
    // sendEvent() returns after the window has handled the event, so the temporary may be passed
    // and the effect checked on the next line.
    void deliver(QEvent &&event) { QCoreApplication::sendEvent(m_window.get(), &event); }
    // The context announces log lines by a posted event, and these tests run no event loop of
    // their own; without this call the lines would stay in the context's queue.
    void deliverLogLines() { QCoreApplication::sendPostedEvents(m_window.get()); }
    // Finds the action by its text, the "&" of its shortcut included. The result is null when
    // there is none, so callers assert it before use.
    QAction *reconnectAction() const
    {
        for (QAction *action : m_window->findChildren<QAction *>())
            if (action->text() == QStringLiteral("Re&Connect"))
                return action;
        return nullptr;
    }

    static QString s_folder;
    static RelayEnvironment *s_environment;
    // The tick count in milliseconds. It is declared before the window that reads it and is
    // therefore destroyed after it.
    std::uint32_t m_now = 1000;
    std::unique_ptr<MainWindow> m_window;
};

QString RelayWindow::s_folder;
RelayEnvironment *RelayWindow::s_environment = nullptr;

TEST_F(RelayWindow, TrafficEventsAddUpToTotalsAndRatesOfTheLastSecond)
{
    open();
    // The arguments are bytes received, bytes sent, packets received and packets sent. Totals show
    // the packets behind the slash (2 and 3), whereas the rates show how many samples the last
    // second holds, here 2 with the empty event.
    deliver(GuiEvent(1025, 1073741824, 2, 3));
    deliver(GuiEvent(0, 0, 0, 0));
    m_window->repaintStats();
    EXPECT_EQ(form().receivedValue->text(), QStringLiteral("1.001 KB / 2"));
    EXPECT_EQ(form().sentValue->text(), QStringLiteral("1024 MB / 3"));
    EXPECT_EQ(form().receiveRateValue->text(), QStringLiteral("1.001 KB/s / 2")) << "an empty event is a sample too";
    EXPECT_EQ(form().sendRateValue->text(), QStringLiteral("1024 MB/s / 2"));

    // One more than 1000, because a sample that is exactly a second old still counts.
    m_now += 1001;
    m_window->repaintStats();
    EXPECT_EQ(form().receiveRateValue->text(), QStringLiteral("0 B/s / 0"));
    EXPECT_EQ(form().receivedValue->text(), QStringLiteral("1.001 KB / 2")) << "totals stay until a reset";
}

TEST_F(RelayWindow, ResetKeepsTheActiveConnectionsAsTheTotal)
{
    open();
    // Three connections active, five counted in total.
    deliver(ConnectionEvent(3, 5));
    deliver(GuiEvent(100, 200, 1, 1));
    m_window->repaintStats();
    EXPECT_EQ(form().activeConnectionsValue->text(), QStringLiteral("3"));
    EXPECT_EQ(form().totalConnectionsValue->text(), QStringLiteral("5"));

    // The three connections still open go on counting, so the total falls from 5 to 3 and not to
    // 0; otherwise it would be smaller than the number of active ones.
    form().resetStatistics->click();
    m_window->repaintStats();
    EXPECT_EQ(form().totalConnectionsValue->text(), QStringLiteral("3"));
    EXPECT_EQ(form().receivedValue->text(), QStringLiteral("0 B / 0"));
    EXPECT_EQ(form().sentValue->text(), QStringLiteral("0 B / 0"));
}

// A relay hidden in the tray sleeps: its window paints the statistics only
// while it is shown, and shows what was counted meanwhile the moment it opens.
TEST_F(RelayWindow, StatisticsAreCurrentWhenShownAndRefreshedOnlyWhileShown)
{
    MainWindow &window = open();
    const auto *refresh = window.findChild<QTimer *>(QStringLiteral("refreshTimer"));
    ASSERT_NE(refresh, nullptr);
    EXPECT_FALSE(refresh->isActive()) << "created hidden";
    deliver(GuiEvent(1025, 2048, 2, 3));
    deliver(ConnectionEvent(3, 5));

    // No repaintStats() and no turn of the event loop come between this and the checks, so the
    // refresh timer cannot have painted the values: showing the window does it.
    window.show();
    EXPECT_TRUE(refresh->isActive());
    EXPECT_EQ(form().receivedValue->text(), QStringLiteral("1.001 KB / 2"));
    EXPECT_EQ(form().sentValue->text(), QStringLiteral("2 KB / 3"));
    EXPECT_EQ(form().receiveRateValue->text(), QStringLiteral("1.001 KB/s / 1"));
    EXPECT_EQ(form().activeConnectionsValue->text(), QStringLiteral("3"));
    EXPECT_EQ(form().totalConnectionsValue->text(), QStringLiteral("5"));

    window.hide();
    EXPECT_FALSE(refresh->isActive());
    // Counted while hidden: 1025 + 1024 = 2049 bytes read "2.001 KB" and 2 + 1 packets make 3. The
    // clock then moves on far enough for the rate to be empty at the showing.
    deliver(GuiEvent(1024, 0, 1, 0));
    m_now += 1001;
    window.show();
    EXPECT_TRUE(refresh->isActive());
    EXPECT_EQ(form().receivedValue->text(), QStringLiteral("2.001 KB / 3"));
    EXPECT_EQ(form().receiveRateValue->text(), QStringLiteral("0 B/s / 0")) << "the last second, as of the showing";
    window.close();
    EXPECT_FALSE(refresh->isActive()) << "closed, the window is out of sight: in the tray, or minimised without one";
}

// A log level and the background colour expected for its row.
struct ColourCase
{
    int level;
    QColor colour;
};

TEST_F(RelayWindow, LogLinesAreShownOneRowEachInTheirLevelsColour)
{
    write("user", QStringLiteral("EntryPoint/Logging/displayLogging"), 1);
    write("user", QStringLiteral("EntryPoint/Logging/appLogging"), 1);
    open();
    // 5000 and 55000 are not among the named levels; they take the neutral grey rather than the
    // colour of a neighbour.
    const ColourCase colours[] = {{0, QColor(210, 210, 210)},     {10000, QColor(255, 255, 255)},
                                  {20000, QColor(0, 255, 0)},     {30000, QColor(255, 165, 0)},
                                  {40000, QColor(200, 0, 0)},     {50000, QColor(255, 0, 0)},
                                  {60000, QColor(100, 149, 237)}, {5000, QColor(235, 235, 235)},
                                  {55000, QColor(235, 235, 235)}};
    // The lines contain a line break that must be gone from the list, or a message would not stay
    // one row. Row n belongs to entry n, as the lines arrive in the order they were posted.
    for (const ColourCase &line : colours)
        context().postLoggingEvent(QStringLiteral("line\r\n at ") + QString::number(line.level), line.level);
    deliverLogLines();

    ASSERT_EQ(form().logList->count(), static_cast<int>(std::size(colours)));
    for (int row = 0; row < form().logList->count(); ++row) {
        EXPECT_EQ(form().logList->item(row)->text(), QStringLiteral("line at ") + QString::number(colours[row].level));
        EXPECT_EQ(form().logList->item(row)->background().color(), colours[row].colour) << colours[row].level;
    }
}

TEST_F(RelayWindow, TheViewKeepsTheNewestThousandRowsAndOnlyWhileDisplayIsOn)
{
    write("user", QStringLiteral("EntryPoint/Logging/displayLogging"), 1);
    open();
    // Fills the view exactly. The 1001st line follows in a delivery of its own, so the view itself
    // has to drop its oldest row, "1"; of lines waiting together, the context's queue would keep
    // just the newest.
    for (int line = 1; line <= 1000; ++line)
        context().postLoggingEvent(QString::number(line), 20000);
    deliverLogLines();
    context().postLoggingEvent(QStringLiteral("1001"), 20000);
    deliverLogLines();
    ASSERT_EQ(form().logList->count(), 1000);
    EXPECT_EQ(form().logList->item(0)->text(), QStringLiteral("2"));
    // The selection follows the newest line, which keeps it in the last row.
    EXPECT_EQ(form().logList->currentRow(), 999);
    EXPECT_EQ(form().logList->currentItem()->text(), QStringLiteral("1001"));

    // Unchecking the box works at once, without a save. Rows already shown stay until the log is
    // cleared.
    form().displayLogging->setChecked(false);
    context().postLoggingEvent(QStringLiteral("not shown"), 20000);
    deliverLogLines();
    EXPECT_EQ(form().logList->count(), 1000);
    m_window->clearEventLog();
    EXPECT_EQ(form().logList->count(), 0);
}

TEST_F(RelayWindow, WithoutOverrideTheCompressionSettingsCannotBeSaved)
{
    // The machine's method 2 is displayed, as the ticked box below shows, although the user may
    // not change it.
    write("machine", QStringLiteral("EntryPoint/compressionMethod"), 2);
    open();
    EXPECT_FALSE(form().overrideBox->isChecked());
    EXPECT_FALSE(form().saveSettings->isEnabled());
    EXPECT_FALSE(form().useBox->isEnabled());
    EXPECT_FALSE(form().jpegSlider->isEnabled());
    EXPECT_TRUE(form().suppressBox->isChecked());

    // Read through a lambda so that a missing file counts as empty; the comparison after the save
    // then holds whether or not the file exists, and would also notice a file newly created.
    const QByteArray before = [] {
        QFile user(settingsFile("user"));
        return user.open(QIODevice::ReadOnly) ? user.readAll() : QByteArray();
    }();
    // Called directly, since click() does nothing on a disabled button: the save itself must
    // refuse to write.
    m_window->saveSettings();
    QFile user(settingsFile("user"));
    EXPECT_EQ(user.open(QIODevice::ReadOnly) ? user.readAll() : QByteArray(), before);
}

TEST_F(RelayWindow, WithOverrideTheChosenCompressionReachesTheUserSettingsAndIsShownAgain)
{
    write("machine", QStringLiteral("EntryPoint/allowUserOverride"), 1);
    open();
    EXPECT_TRUE(form().saveSettings->isEnabled());
    EXPECT_EQ(form().jpegValue->text(), QStringLiteral("80"));
    EXPECT_EQ(form().gzipValue->text(), QStringLiteral("-1 (auto)"));

    form().suppressBox->setChecked(true);
    // The slider runs opposite to the stored quality: position 35 is stored and shown as 100 - 35
    // = 65.
    form().jpegSlider->setValue(35);
    form().gzipSlider->setValue(9);
    form().saveSettings->click();
    // The two boxes make one number: 2 for compression with the suppress box ticked, 0 once the
    // use box is cleared.
    EXPECT_EQ(readUser(QStringLiteral("EntryPoint/compressionMethod")).toInt(), 2);
    EXPECT_EQ(readUser(QStringLiteral("EntryPoint/jpegQualityLevel")).toInt(), 65);
    EXPECT_EQ(readUser(QStringLiteral("EntryPoint/gzipCompressionLevel")).toInt(), 9);
    EXPECT_EQ(form().jpegValue->text(), QStringLiteral("65"));
    EXPECT_EQ(form().gzipValue->text(), QStringLiteral("9 (best)"));

    form().useBox->setChecked(false);
    EXPECT_FALSE(form().suppressBox->isEnabled());
    EXPECT_FALSE(form().gzipSlider->isEnabled());
    form().saveSettings->click();
    EXPECT_EQ(readUser(QStringLiteral("EntryPoint/compressionMethod")).toInt(), 0);
    EXPECT_FALSE(form().jpegSlider->isEnabled()) << "reloaded: no compression, no details";
}

// Runs its tests once for each way of making the user's settings unwritable: with the file still
// in place, or with its folder replaced by a file so that it cannot be found.
class RelayWindowUnwritable : public RelayWindow,
                              public testing::WithParamInterface<testing_support::UnwritableUserSettings::Way>
{
protected:
    // Decides what the window must show after a failed save: the file's values if it can still be
    // read, else the defaults.
    bool fileWhereItWas() const { return GetParam() == testing_support::UnwritableUserSettings::Way::FileSizeLimited; }
    // Clicks `button` while the settings cannot be written; how often the
    // window said that they were not saved.
    static long clickUnwritable(QPushButton &button)
    {
        const testing_support::LoggerCapture messages("messageBox");
        {
            // The inner block makes the settings writable again right after the click, so that
            // callers can then read the file and save once more.
            const testing_support::UnwritableUserSettings unwritable(GetParam());
            button.click();
        }
        const auto lines = messages.lines();
        return std::count_if(lines.begin(), lines.end(), [](const std::string &line) {
            // Matches the beginning only; the reason that follows the colon is left open.
            return line.rfind("ERROR Quillmere ZQN Scan: The settings could not be saved: ", 0) == 0;
        });
    }
};

// A save over user settings that cannot be written says so and shows what the
// file holds: the values stored here when it is where it was, the defaults
// when it is nowhere. The file keeps what it held, also once it can be written
// again.
TEST_P(RelayWindowUnwritable, SaveSettingsSaysSoAndShowsWhatTheFileHolds)
{
    write("machine", QStringLiteral("EntryPoint/allowUserOverride"), 1);
    write("user", QStringLiteral("EntryPoint/compressionMethod"), 2);
    write("user", QStringLiteral("EntryPoint/jpegQualityLevel"), 65);
    write("user", QStringLiteral("EntryPoint/gzipCompressionLevel"), 9);
    open();
    // Position 70 would be stored as 30. Neither that nor gzip level 2 equals a stored value (65,
    // 9) or a default (80, -1), so the text shown afterwards tells which source it came from.
    form().jpegSlider->setValue(70);
    form().gzipSlider->setValue(2);

    EXPECT_EQ(clickUnwritable(*form().saveSettings), 1);
    EXPECT_EQ(form().jpegValue->text(), fileWhereItWas() ? QStringLiteral("65") : QStringLiteral("80"));
    EXPECT_EQ(form().gzipValue->text(), fileWhereItWas() ? QStringLiteral("9 (best)") : QStringLiteral("-1 (auto)"));
    EXPECT_EQ(form().suppressBox->isChecked(), fileWhereItWas());
    EXPECT_EQ(readUser(QStringLiteral("EntryPoint/jpegQualityLevel")).toInt(), 65);
    EXPECT_EQ(readUser(QStringLiteral("EntryPoint/gzipCompressionLevel")).toInt(), 9);
}

// The logging settings, applied only once saved: the relay goes on logging as
// before, and a later save of the compression does not write them either.
TEST_P(RelayWindowUnwritable, SaveAndApplySaysSoShowsWhatTheFileHoldsAndAppliesNothing)
{
    write("machine", QStringLiteral("EntryPoint/allowUserOverride"), 1);
    write("user", QStringLiteral("EntryPoint/Logging/appLogging"), 1);
    write("user", QStringLiteral("EntryPoint/Logging/displayLogging"), 1);
    write("user", QStringLiteral("EntryPoint/Logging/logLevel"), 10000);
    write("user", QStringLiteral("dataSource/Logging/dsLogging"), 1);
    write("user", QStringLiteral("dataSource/Logging/logLevel"), 0);
    // Collects the logging keys of both groups, EntryPoint and dataSource. Comparing whole maps
    // catches a key that was added or removed as well as a changed value.
    const auto loggingSettings = [] {
        QSettings user(settingsFile("user"), QSettings::IniFormat);
        QVariantMap values;
        for (const QString &key : user.allKeys())
            if (key.contains(QLatin1String("/Logging/")))
                values.insert(key, user.value(key));
        return values;
    };
    const QVariantMap stored = loggingSettings();
    open();
    log4cplus::Logger root = log4cplus::Logger::getRoot();
    // Level and appenders are noted before the click. The appender lists compare by pointer, so
    // even a rebuilt set of the same kinds would count as a change.
    const log4cplus::LogLevel level = root.getLogLevel();
    const log4cplus::SharedAppenderPtrList appenders = root.getAllAppenders();
    form().enableApplicationLogging->setChecked(false);
    form().displayLogging->setChecked(false);
    // Items 0 and 2 differ from the stored items (5 and 6) and from the default (4), so a choice
    // left standing in the boxes would be noticed.
    form().applicationLogLevel->setCurrentIndex(0);
    form().enableDataSourceLogging->setChecked(false);
    form().dataSourceLogLevel->setCurrentIndex(2);

    EXPECT_EQ(clickUnwritable(*form().saveAndApply), 1);

    EXPECT_EQ(form().enableApplicationLogging->isChecked(), fileWhereItWas());
    EXPECT_EQ(form().displayLogging->isChecked(), fileWhereItWas());
    EXPECT_EQ(form().applicationLogLevel->currentText(),
              fileWhereItWas() ? QStringLiteral("5 - DEBUG") : QStringLiteral("4 - INFO"));
    EXPECT_EQ(form().enableDataSourceLogging->isChecked(), fileWhereItWas());
    EXPECT_EQ(form().dataSourceLogLevel->currentText(),
              fileWhereItWas() ? QStringLiteral("6 - TRACE") : QStringLiteral("4 - INFO"));
    EXPECT_EQ(root.getLogLevel(), level);
    EXPECT_EQ(root.getAllAppenders(), appenders);
    // This save succeeds, as the settings can be written again. It must carry the compression
    // values alone and leave out the logging choices that failed before.
    form().saveSettings->click();
    EXPECT_EQ(loggingSettings(), stored);
}

// The third argument puts the way's name into the test's name, in place of a bare index.
INSTANTIATE_TEST_SUITE_P(Ways, RelayWindowUnwritable,
                         testing::Values(testing_support::UnwritableUserSettings::Way::FileSizeLimited,
                                         testing_support::UnwritableUserSettings::Way::FolderIsAFile),
                         [](const auto &info) { return std::string(testing_support::wayName(info.param)); });

TEST_F(RelayWindow, SaveAndApplyStoresBothGroupsAndGivesTheRootLoggerTheChosenAppenders)
{
    // 5000 is no item's own level; it lies below DEBUG (10000) and is shown as the item beneath,
    // TRACE.
    write("user", QStringLiteral("dataSource/Logging/logLevel"), 5000);
    open();
    EXPECT_EQ(form().dataSourceLogLevel->currentText(), QStringLiteral("6 - TRACE"));

    form().enableApplicationLogging->setChecked(true);
    // Item 3 stands for 30000 and, for the data source below, item 5 for 10000; these are the
    // numbers expected in the file.
    form().applicationLogLevel->setCurrentIndex(3);
    form().enableDataSourceLogging->setChecked(true);
    form().dataSourceLogLevel->setCurrentIndex(5);
    form().displayLogging->setChecked(true);
    form().saveAndApply->click();

    EXPECT_EQ(readUser(QStringLiteral("EntryPoint/Logging/logLevel")).toInt(), 30000);
    EXPECT_EQ(readUser(QStringLiteral("EntryPoint/Logging/appLogging")).toInt(), 1);
    EXPECT_EQ(readUser(QStringLiteral("EntryPoint/Logging/displayLogging")).toInt(), 1);
    EXPECT_EQ(readUser(QStringLiteral("dataSource/Logging/logLevel")).toInt(), 10000);
    EXPECT_EQ(readUser(QStringLiteral("dataSource/Logging/dsLogging")).toInt(), 1);
    // Enabling the data source's logging also switches on its network appender; the form has no
    // separate choice for it here.
    EXPECT_EQ(readUser(QStringLiteral("dataSource/Logging/networkappender/enabled")).toInt(), 1);
    // The root logger takes the application's level, 30000, and not the data source's 10000.
    log4cplus::Logger root = log4cplus::Logger::getRoot();
    EXPECT_EQ(root.getLogLevel(), 30000);
    // Console, rolling file and the log window.
    EXPECT_EQ(root.getAllAppenders().size(), 3u);

    // Switching logging off replaces the three appenders by a single one instead of leaving the
    // logger with none. The log list is disabled along with it.
    form().enableApplicationLogging->setChecked(false);
    form().saveAndApply->click();
    // Nothing writes: the one appender left drops every line.
    ASSERT_EQ(root.getAllAppenders().size(), 1u);
    EXPECT_NE(dynamic_cast<log4cplus::NullAppender *>(root.getAllAppenders().front().get()), nullptr);
    EXPECT_FALSE(form().logList->isEnabled());
}

// Other threads log through the window's appender while the user applies
// new settings, which replace that very appender.
TEST_F(RelayWindow, SaveAndApplyWhileOtherThreadsLogNeverStops)
{
    // The test has no expectation of its own: a deadlock would show as a click or a join that does
    // not return, which is what the watchdog is for.
    const testing_support::Watchdog watchdog(120);
    // The sink runs in whichever thread logs and only hands the line to the context. The window
    // takes the lines on this thread, in deliverLogLines().
    log4cplus::UILoggerAppender::setSink(
        [](const QString &text, log4cplus::LogLevel level) { context().postLoggingEvent(text, level); });
    open();
    form().enableApplicationLogging->setChecked(true);
    // Installs the appenders before the threads start, so that the first replacement already meets
    // lines in progress.
    form().saveAndApply->click();
    std::atomic<bool> stop{false};
    std::vector<std::thread> loggers;
    for (int thread = 0; thread < 4; ++thread)
        loggers.emplace_back([&stop] {
            log4cplus::Logger logger = log4cplus::Logger::getInstance("trafficThread");
            while (!stop) {
                LOG4CPLUS_INFO(logger, "traffic");
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    for (int round = 0; round < 20; ++round) {
        form().saveAndApply->click();
        deliverLogLines();
    }
    // The threads hold a reference to `stop` and log through the sink, so they are joined before
    // either goes away.
    stop = true;
    for (std::thread &logger : loggers)
        logger.join();
    // Takes the window's appender off the root logger before its sink is cleared, and leaves later
    // tests a logger that writes nothing.
    form().enableApplicationLogging->setChecked(false);
    form().saveAndApply->click();
    log4cplus::UILoggerAppender::setSink(nullptr);
}

TEST_F(RelayWindow, ACloseRequestWithoutATrayKeepsTheWindowAndTheRelay)
{
    MainWindow &window = open();
    window.show();
    // close() returns false because the window refuses the close event and minimises itself. Qt
    // still counts a minimised window as visible, so both checks below hold together.
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.isMinimized());
}

// A session change and the line it logs; null means that nothing is logged.
struct SessionChangeCase
{
    WPARAM change;
    const char *line;
};

// With no add-in to reach a connect changes nothing; every session change
// counts as handled, and only connects and disconnects are logged.
TEST_F(RelayWindow, SessionChangesAreHandledAndOnlyConnectsAndDisconnectsAreLogged)
{
    open();
    const SessionChangeCase changes[] = {{WTS_CONSOLE_CONNECT, "INFO Session was connected "},
                                         {WTS_CONSOLE_DISCONNECT, "INFO Session was disconnected "},
                                         {WTS_REMOTE_CONNECT, "INFO Session was connected "},
                                         {WTS_REMOTE_DISCONNECT, "INFO Session was disconnected "},
                                         {WTS_SESSION_LOCK, nullptr}};
    for (const SessionChangeCase &change : changes) {
        // A new capture for each change, so that lines from one case do not count in the next.
        const testing_support::LoggerCapture log("mainWindow");
        // The fields in order are the window handle, the message, the kind of change as wParam,
        // the session's id as lParam, and the time.
        MSG message{0, WM_WTSSESSION_CHANGE, change.change, 1, 0};
        long result = 0;
        EXPECT_TRUE(m_window->handleNativeEvent(NativeMessagePump::EventType, &message, &result)) << change.change;
        // A connect or disconnect is expected to log its line twice; a null entry becomes an empty
        // list.
        const std::vector<std::string> expected =
            change.line ? std::vector<std::string>{change.line, change.line} : std::vector<std::string>{};
        EXPECT_EQ(log.lines(), expected) << change.change;
    }
    EXPECT_EQ(context().getConnectionStateText(), QStringLiteral("Not Connected"));
}

// A relay that started before the add-in answered has no tunnel. "Re&Connect"
// while the add-in is still away says why and changes nothing; once it runs,
// the tunnel comes up and the client's sources register.
TEST_F(RelayWindow, ReconnectBringsTheTunnelThatTheStartUpMissed)
{
    const testing_support::Watchdog watchdog(120);
    open();
    QAction *reconnect = reconnectAction();
    ASSERT_TRUE(reconnect);
    // Looks the label up anew at each call, so it gives the text as of that moment.
    const auto label = [this] { return m_window->statusBar()->findChild<QLabel *>()->text(); };
    {
        const testing_support::LoggerCapture log("appContextLR");
        reconnect->trigger();
        const std::vector<std::string> lines = log.lines();
        // Exactly one line, asserted before front() is used: a failed attempt reports its reason
        // once, as FATAL.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines.front().rfind("FATAL ", 0), 0u);
        EXPECT_NE(lines.front().find("VC connection client could not connect!"), std::string::npos);
    }
    EXPECT_EQ(label(), QStringLiteral("Connection: Not Connected"));
    EXPECT_FALSE(context().getDataSourceManager().findByRequestId(1));

    // The add-in gets the same environment that this process adopted, which is how the two find
    // each other's channel. Its two sources are expected under the local ids 1 and 2.
    const std::unique_ptr<ChildProcess> addin = startAddin(
        s_environment->environment(), {QStringLiteral("--source"), QStringLiteral("Acme/Flatbed/Scanner One"),
                                       QStringLiteral("--source"), QStringLiteral("Acme/Flatbed/Scanner Two")});
    ASSERT_TRUE(addin);
    reconnect->trigger();
    EXPECT_EQ(label(), QStringLiteral("Connection: Virtual Channel"));
    for (std::uint32_t localId : {1u, 2u}) {
        const auto source = context().getDataSourceManager().findByRequestId(localId);
        EXPECT_TRUE(source && source->isActive()) << localId;
    }
    // The failed attempt must leave nothing behind that connects later: the add-in sees one
    // connection.
    EXPECT_EQ(addin->countOutput(QStringLiteral("connected channel")), 1);
    // Closes the tunnel while the add-in still runs. The client belongs to the process-wide
    // context and would otherwise stay there for the next test.
    context().shutdownClient();
}

// The window stays alive while a reconnect's handshake runs, so "Re&Connect"
// can be chosen again meanwhile: that opens no second tunnel.
TEST_F(RelayWindow, ASecondReconnectDuringTheHandshakeOpensNoSecondTunnel)
{
    const testing_support::Watchdog watchdog(120);
    open();
    QAction *reconnect = reconnectAction();
    ASSERT_TRUE(reconnect);
    // This add-in does not let the handshake finish, which keeps the first reconnect waiting
    // inside its handshake for as long as the test needs.
    const std::unique_ptr<ChildProcess> addin =
        startAddin(s_environment->environment(), {QStringLiteral("--endless-handshake")});
    ASSERT_TRUE(addin);
    const testing_support::LoggerCapture channels("ClientVC");
    // Queued here, but run only when events are processed, which happens inside the handshake of
    // the trigger() below. The second reconnect is thus nested in the first. The termination
    // request is set before it, so a second handshake, if one began, would end as well.
    QTimer::singleShot(0, [reconnect] {
        // Ends the handshakes at their next packet, as "&Quit" does.
        platform::terminationRequestEvent()->set();
        reconnect->trigger();
    });
    reconnect->trigger();
    // Reset after the handshake has returned; left set, it would end the handshakes of later tests
    // in this process too.
    platform::terminationRequestEvent()->reset();
    // A second tunnel would log this line again and make the count 2.
    EXPECT_EQ(channels.count("INFO ConnectionClientVC connected to ZQNSCAN"), 1);
    EXPECT_EQ(context().getConnectionStateText(), QStringLiteral("Not Connected"));
}

} // namespace
