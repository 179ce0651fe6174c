/*
 * Runs the scanner test's window on a real QApplication and checks what a user would see: the
 * source list, the state text, the page, the log and the save dialogs. The application and the
 * AppContextScanTest singleton last for the whole process, while each test gets a new sandbox,
 * window and native event filter. SetUp connects the window to the context and TearDown
 * disconnects it again. Tests call the window's methods or click its widgets, then process events
 * until the expected state appears.
 */
#include "scannerpages.h"
#include "support/cuttexts.h"
#include "support/loggercapture.h"
#include "support/processeventsuntil.h"
#include "support/processsettingsfolders.h"
#include "support/scopedenvironmentvariable.h"
#include "support/twainsandbox.h"

#include "appcontext/appcontextscantest.h"
#include "qtgui/imageview.h"
#include "qtgui/myeventfilter.h"
#include "qtgui/zqnprobe.h"
#include "widgets/uiloggerappender.h"

#include "platform/windowmessages.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using quillmere::zqnscan::AppContextScanTest;
using testing_support::LoggerCapture;
using testing_support::processEventsUntil;

// QApplication keeps a reference to argc and uses argv for as long as it lives, so all of them are
// static. The instance is made on the first call and lasts until the process ends.
QApplication &application()
{
    static int argc = 1;
    static char name[] = "probe_window_tests";
    static char *argv[] = {name, nullptr};
    static QApplication instance(argc, argv);
    return instance;
}

// The window as the program builds it, against a private Windows directory
// with test scanners and private settings; the context is the process's
// singleton, made once with the log window's appender in place.
class ProbeWindow : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The settings folders are redirected first, before the application or the context exists
        // to look for them.
        testing_support::useProcessSettingsFolders();
        application();
        log4cplus::registerUILoggerAppender();
        // Set before init, so that lines logged during init already reach the context.
        log4cplus::UILoggerAppender::setSink(
            [](const QString &text, log4cplus::LogLevel level) { context().postLogText(text, level); });
        context().init();
    }

    // Leftover messages are removed before the filter is installed, so that a new window does not
    // receive those of an earlier test. The context learns of the window last, when it is
    // complete.
    void SetUp() override
    {
        MSG message{};
        while (PeekMessageW(&message, 0, 0, 0, PM_REMOVE)) {
        }
        m_window = std::make_unique<zqnprobe>(context());
        m_filter = std::make_unique<MyEventFilter>(m_window.get());
        application().installNativeEventFilter(m_filter.get());
        context().setWindow(&application(), m_window.get());
    }

    // The context lets go of the window first, so that a log line arriving during the teardown is
    // not sent to a destroyed window. The filter is removed before the window it points to is
    // deleted; the filter object itself goes with the fixture.
    void TearDown() override
    {
        context().setWindow(nullptr, nullptr);
        application().removeNativeEventFilter(m_filter.get());
        m_window.reset();
    }

    static AppContextScanTest &context() { return AppContextScanTest::instance(); }
    const Ui_zqnprobeClass &form() const { return m_window->form(); }

    // The image alone is not enough: the page is shown during the transfer, while the source is
    // still enabled in state 4. State 3 follows once it is disabled.
    bool scanned()
    {
        return processEventsUntil([this] { return !form().m_imageView->image().isNull() && m_window->dsm().state() == 3; });
    }

    // Declared before the window, so the private Windows directory is in place when the window is
    // built and outlasts it.
    TwainSandbox m_sandbox;
    QTemporaryDir m_folder;
    LoggerCapture m_log{"Scanner"};
    std::unique_ptr<zqnprobe> m_window;
    std::unique_ptr<MyEventFilter> m_filter;
};

// The window is not shown in this test, so labels are checked with isVisibleTo, which tells
// whether they would be visible if the window were; isVisible would be false for both.
TEST_F(ProbeWindow, StartScanShowsThePageAndSavesItWithTheScannersPixels)
{
    m_sandbox.addScanner("flatbed", "ProductName=Flatbed A\nPixelType=RGB\nWidth=40\nHeight=30\n");
    m_window->initialLoad();
    ASSERT_EQ(form().m_dsSelectBox->count(), 1);
    EXPECT_EQ(form().m_dsSelectBox->itemText(0), "Flatbed A");
    EXPECT_EQ(form().m_dsmState->text(), "(2) DSM inited");
    ASSERT_TRUE(form().m_startScanButton->isEnabled());

    form().m_startScanButton->click();
    ASSERT_TRUE(scanned());
    EXPECT_EQ(form().m_dsmState->text(), "(3) DS loaded");
    EXPECT_TRUE(samePixels(form().m_imageView->image(), expectedPage("RGB", 40, 30, 1)));
    EXPECT_TRUE(form().m_SaveImage->isEnabled());
    EXPECT_TRUE(form().m_labelOK->isVisibleTo(m_window.get()));
    EXPECT_FALSE(form().m_labelFailed->isVisibleTo(m_window.get()));

    const QString path = m_folder.filePath("page.bmp");
    ASSERT_TRUE(m_window->saveImageTo(path));
    EXPECT_TRUE(samePixels(QImage(path, "BMP"), expectedPage("RGB", 40, 30, 1)));
}

// The longest product name a source can have, in wide letters.
const QString LONGEST_NAME(34, QLatin1Char('W'));
// The least room in which a page can still be made out.
constexpr QSize PAGE_ROOM(200, 150);

// Once the window has laid itself out: every text shows whole, and the page
// view has its room; the window grows for long names instead.
void expectEveryTextWholeAndThePagesRoom(const zqnprobe &window)
{
    using testing_support::cutTexts;
    const ImageView &view = *window.form().m_imageView;
    // The result of the wait is not used: the checks below repeat its conditions one by one, so a
    // failure names the cut text or the missing room.
    processEventsUntil([&] {
        return cutTexts(window).empty() && view.width() >= PAGE_ROOM.width() && view.height() >= PAGE_ROOM.height();
    });
    EXPECT_EQ(cutTexts(window), std::vector<std::string>());
    EXPECT_GE(view.width(), PAGE_ROOM.width());
    EXPECT_GE(view.height(), PAGE_ROOM.height());
}

TEST_F(ProbeWindow, OpensWithTheLongestNameWholeAndRoomForThePage)
{
    m_sandbox.addScanner("a", QStringLiteral("ProductName=") + LONGEST_NAME + QLatin1Char('\n'));
    m_window->initialLoad();
    m_window->show();
    expectEveryTextWholeAndThePagesRoom(*m_window);
}

TEST_F(ProbeWindow, GrowsForALongerNameThatARescanFinds)
{
    m_sandbox.addScanner("a", "ProductName=Flatbed A\n");
    m_window->initialLoad();
    m_window->show();
    expectEveryTextWholeAndThePagesRoom(*m_window);

    // The first layout was made for a short name and the window is already on screen, so the
    // longer name has to make it grow.
    m_sandbox.addScanner("b", QStringLiteral("ProductName=") + LONGEST_NAME + QLatin1Char('\n'));
    m_window->rescan();
    ASSERT_EQ(form().m_dsSelectBox->count(), 2);
    expectEveryTextWholeAndThePagesRoom(*m_window);
}

// One set of images for all programs: the window shows the shared icon and logo.
TEST_F(ProbeWindow, ShowsTheIconAndTheLogoThatEveryProgramShows)
{
    const QIcon icon(QStringLiteral(":/images/zqnscan_32_32_32.ico"));
    ASSERT_FALSE(icon.isNull());
    // Icons have no comparison of their own, so both are drawn at 32 pixels and compared as
    // images.
    EXPECT_EQ(m_window->windowIcon().pixmap(32).toImage(), icon.pixmap(32).toImage());
    QFile logo(QStringLiteral(":/images/zqnscan.svg"));
    QFile shared(QStringLiteral(SHARED_IMAGES_DIR "/zqnscan.svg"));
    ASSERT_TRUE(logo.open(QIODevice::ReadOnly) && shared.open(QIODevice::ReadOnly));
    EXPECT_EQ(logo.readAll(), shared.readAll());
}

// In 200 x 100 the height limits a 40 x 30 page: 100 / 30 * 40 gives a width of 133. In 80 x 300
// the width limits it: twice the size is 80 x 60.
TEST_F(ProbeWindow, ImageViewKeepsThePageCentredWithItsAspectRatio)
{
    ImageView &view = *form().m_imageView;
    view.resize(200, 100);
    view.setImage(expectedPage("GRAY", 40, 30, 1));
    EXPECT_EQ(view.picture().size(), QSize(133, 100));
    view.resize(80, 300);
    QCoreApplication::sendPostedEvents();
    // Qt holds back the resize event of a widget that is not shown, so the same image is set again
    // to have it fitted to the new size.
    view.setImage(view.image());
    EXPECT_EQ(view.picture().size(), QSize(80, 60));
}

// Both system directories point to an empty folder just for the load and are unset before the
// first check, so a failing check cannot leave them behind.
TEST_F(ProbeWindow, MissingDsmShowsFailedAndLeavesNothingToScan)
{
    QTemporaryDir empty;
    qputenv("ZQN_SYSTEM_WINDOWS_DIR", empty.path().toUtf8());
    qputenv("ZQN_SYSTEM_DIR", empty.path().toUtf8());
    m_window->initialLoad();
    qunsetenv("ZQN_SYSTEM_WINDOWS_DIR");
    qunsetenv("ZQN_SYSTEM_DIR");

    EXPECT_EQ(form().m_dsmState->text(), "(0) not inited");
    EXPECT_TRUE(form().m_labelFailed->isVisibleTo(m_window.get()));
    EXPECT_TRUE(form().m_resetFailedButton->isVisibleTo(m_window.get()));
    EXPECT_EQ(form().m_dsSelectBox->count(), 0);
    EXPECT_FALSE(form().m_startScanButton->isEnabled());
    EXPECT_EQ(m_log.count("FATAL Failed to load datasource manager twain_32.dll"), 1);
}

// Each trigger toggles the action. Checking it drops the DSM that was loaded and fails to find
// twainDSM.dll, hence state 0; unchecking it loads the first one again and lists its source.
TEST_F(ProbeWindow, TwainTwoDsmIsLoadedByItsOwnNameAndOnlyWhileChecked)
{
    m_sandbox.addScanner("flatbed", "ProductName=Flatbed A\n");
    m_window->initialLoad();
    form().m_actionUseDSM2->trigger();
    EXPECT_EQ(m_log.count("FATAL Failed to load datasource manager twainDSM.dll"), 1);
    EXPECT_EQ(form().m_dsmState->text(), "(0) not inited");

    form().m_actionUseDSM2->trigger();
    EXPECT_EQ(form().m_dsmState->text(), "(2) DSM inited");
    EXPECT_EQ(form().m_dsSelectBox->count(), 1);
}

// After the scan the source stays open in state 3. Selecting index 1 closes it, back to state 2,
// and only records the new choice without opening it.
TEST_F(ProbeWindow, SelectingAnotherSourceAfterAScanClosesTheOpenOne)
{
    m_sandbox.addScanner("a", "ProductName=First\nWidth=8\nHeight=8\n");
    m_sandbox.addScanner("b", "ProductName=Second\nWidth=8\nHeight=8\n");
    m_window->initialLoad();
    ASSERT_EQ(form().m_dsSelectBox->count(), 2);
    form().m_startScanButton->click();
    ASSERT_TRUE(scanned());

    m_window->updateSelectedDS(7);
    EXPECT_EQ(m_window->dsm().state(), 3) << "an index past the list changes nothing";
    m_window->updateSelectedDS(1);
    EXPECT_EQ(m_window->dsm().state(), 2);
    ASSERT_TRUE(context().selectedDataSource());
    EXPECT_STREQ(context().selectedDataSource()->ProductName, "Second");
}

TEST_F(ProbeWindow, LogViewShowsWaitingLinesFirstAndKeepsTheNewestThousand)
{
    // Without a window the next two lines wait in the context, and setting the window again hands
    // them over ahead of the later ones.
    context().setWindow(nullptr, nullptr);
    form().m_showDetailsCB->setChecked(true);
    context().postLogText("waiting 1\r\n", 20000);
    context().postLogText("waiting 2", 50000);
    context().setWindow(&application(), m_window.get());
    // Two waiting lines and these 999 make 1001, one more than the view keeps, so "waiting 1" is
    // dropped and the last row has index 999.
    for (int i = 1; i <= 999; ++i)
        context().postLogText(QString("line %1\r\n").arg(i), 10000);
    QCoreApplication::sendPostedEvents(m_window.get());

    QListWidget &view = *form().m_logWindowBox;
    ASSERT_EQ(view.count(), 1000);
    EXPECT_EQ(view.item(0)->text(), "waiting 2") << "the first of 1001 rows went";
    EXPECT_EQ(view.item(0)->background().color(), QColor(255, 0, 0));
    EXPECT_EQ(view.item(999)->text(), "line 999");
    EXPECT_EQ(view.currentRow(), 999);
}

TEST_F(ProbeWindow, LogLinesWhileDetailsAreOffAreNotShownLater)
{
    form().m_showDetailsCB->setChecked(false);
    context().postLogText("unseen", 20000);
    // Delivers the line while details are still off. Left pending until the box is checked, it
    // would no longer test a line that arrives with details off.
    QCoreApplication::sendPostedEvents(m_window.get());
    form().m_showDetailsCB->setChecked(true);
    QCoreApplication::sendPostedEvents(m_window.get());
    EXPECT_EQ(form().m_logWindowBox->count(), 0);
    EXPECT_TRUE(form().m_logWindowBox->isVisibleTo(m_window.get()));
}

// The file dialog has asked whether to replace the file: the copy must replace it.
TEST_F(ProbeWindow, CopyLogToFileReplacesAnExistingFile)
{
    const QString target = m_folder.filePath("copy.log");
    QFile existing(target);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("an older log that is much longer than anything logged here ......................");
    existing.close();
    m_window->initialLoad();

    ASSERT_TRUE(m_window->copyLogTo(target));
    QFile log(context().logFilePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    QFile copy(target);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    // Both files are read only after the copy, so nothing may be logged in between or they would
    // differ.
    EXPECT_EQ(copy.readAll(), log.readAll());

    EXPECT_FALSE(m_window->copyLogTo(m_folder.filePath("missing/copy.log")));
}

// The folder each save dialog starts in, seen from inside the dialog, which
// is then cancelled.
std::vector<std::string> startFolders(zqnprobe &window)
{
    std::vector<std::string> folders;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&folders] {
        if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
            folders.push_back(dialog->directory().absolutePath().toStdString());
            dialog->reject();
        }
    });
    // Each save call blocks in its dialog's own event loop, so the timer has to be running
    // beforehand; its ticks arrive inside that loop and cancel the dialog. The same timer serves
    // both, and a dialog that did not open would leave the list short.
    poll.start(10);
    window.saveToFile();
    window.saveImageToFile();
    return folders;
}

TEST_F(ProbeWindow, SaveDialogsStartOnTheDesktopOrElseInTheHomeFolder)
{
    const QTemporaryDir home;
    // Declared after the folder, so HOME is restored before the folder is deleted.
    const testing_support::ScopedEnvironmentVariable homeVariable("HOME", home.path());
    const std::string homePath = home.path().toStdString();
    EXPECT_EQ(startFolders(*m_window), std::vector<std::string>({homePath, homePath})) << "a home without a desktop";

    // The dialogs have to look for the desktop each time they open, since the folder appears
    // between two calls on the same window.
    ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("Desktop")));
    const std::string desktop = homePath + "/Desktop";
    EXPECT_EQ(startFolders(*m_window), std::vector<std::string>({desktop, desktop}));
}

} // namespace
