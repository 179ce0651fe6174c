/*
 * Checks the progress window: its contents, its place on the screen, how it grows with its text,
 * and how it takes close requests and a foreign parent window. The fixture makes one application
 * for the process and a new window for each test; the tests with varying texts build a second
 * window of their own. placeOnScreen() is called before show(), and the geometry is read
 * afterwards. A separate test, which needs no window, covers the conversion of the parent handle
 * from its argument.
 */
#include "platform/nativewindow.h"
#include "platform/windowmessages.h"
#include "qtgui/parentwindowargument.h"
#include "qtgui/zqnprogress.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>

#include <cstdlib>
#include <limits>
#include <ostream>

namespace {

class StatusWindow : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The set-up runs once for StatusWindow and again for the suite derived from it, but only
        // one QApplication may exist. Function statics are built on the first call and last until
        // the process ends, as do the arguments the application refers to.
        static int argc = 1;
        static char name[] = "zqnprogress_tests";
        static char *argv[] = {name, nullptr};
        static QApplication application(argc, argv);
    }

    zqnprogress m_window{QStringLiteral("Compressing page 2 ..."), QStringLiteral("Scanner on host")};
};

TEST_F(StatusWindow, ShowsThePictureABusyIndicatorAndTheGivenTextAndTitle)
{
    const Ui_zqnprogressClass &form = m_window.form();
    EXPECT_EQ(m_window.windowTitle(), QStringLiteral("Scanner on host"));
    EXPECT_EQ(form.textLabel->text(), QStringLiteral("Compressing page 2 ..."));
    EXPECT_EQ(form.textLabel->font().pointSize(), 12);
    EXPECT_EQ(form.textLabel->alignment(), Qt::AlignCenter);
    EXPECT_FALSE(form.pictureLabel->pixmap(Qt::ReturnByValue).isNull()) << "the picture is built in";
    EXPECT_EQ(form.pictureLabel->alignment(), Qt::AlignCenter);
    EXPECT_FALSE(form.pictureLabel->hasScaledContents());
    EXPECT_EQ(form.progressBar->minimum(), 0);
    EXPECT_EQ(form.progressBar->maximum(), 0) << "a busy indicator moves by itself";
    EXPECT_FALSE(form.progressBar->isTextVisible());
}

TEST_F(StatusWindow, StaysOnTopCentredOnTheScreen)
{
    m_window.placeOnScreen();
    m_window.show();

    // 0x40012 is Qt::WindowStaysOnTopHint, 0x40000, together with Qt::SubWindow, 0x12. The mask
    // leaves other flags out of the comparison.
    EXPECT_EQ(static_cast<int>(m_window.windowFlags() & (Qt::SubWindow | Qt::WindowStaysOnTopHint)), 0x40012);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // A short text gives the smallest size, 320 by 200. On a screen of 1280 by 1024 it would stand
    // at 480, 412.
    EXPECT_EQ(m_window.geometry(),
              QRect((screen.width() - 320) / 2, (screen.height() - 200) / 2, 320, 200));
}

struct TextCase
{
    const char *name;
    QString text;
};

void PrintTo(const TextCase &parameters, std::ostream *output)
{
    *output << parameters.name;
}

// Texts of one line, of about the picture's width and of many lines: each is
// shown whole, and the window is centred within the screen's room.
class StatusWindowText : public StatusWindow, public testing::WithParamInterface<TextCase>
{};

TEST_P(StatusWindowText, IsShownWholeInAWindowCentredWithinTheScreen)
{
    zqnprogress window(GetParam().text, QStringLiteral("Compression"));
    window.placeOnScreen();
    window.show();
    QApplication::processEvents();

    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect frame = window.frameGeometry();
    EXPECT_TRUE(screen.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
    // Halving odd sizes rounds, so the centres may lie one pixel apart.
    EXPECT_LE(std::abs(frame.center().x() - screen.center().x()), 1) << frame.x() << " of " << frame.width();
    EXPECT_LE(std::abs(frame.center().y() - screen.center().y()), 1) << frame.y() << " of " << frame.height();
    EXPECT_GE(window.width(), 320);
    EXPECT_GE(window.height(), 200);
    const QLabel &text = *window.form().textLabel;
    EXPECT_GE(text.width(), text.minimumSizeHint().width()) << "no word is cut";
    // The text wraps, so the height it needs depends on the width it was given.
    EXPECT_GE(text.height(), text.heightForWidth(text.width())) << "no line is cut";
}

INSTANTIATE_TEST_SUITE_P(
    , StatusWindowText,
    testing::Values(TextCase{"Short", QStringLiteral("Compressing page 2 ...")},
                    TextCase{"Default", QStringLiteral("Compression of picture in progress ...")},
                    TextCase{"Long", QStringLiteral("Compression of picture in progress ... ").repeated(12)}),
    [](const testing::TestParamInfo<TextCase> &info) { return std::string(info.param.name); });

TEST_F(StatusWindow, ACloseRequestLeavesItOpen)
{
    m_window.show();

    // close() returns false when the window refuses the close event.
    EXPECT_FALSE(m_window.close());
    EXPECT_TRUE(m_window.isVisible());
}

TEST_F(StatusWindow, BecomesAChildOnlyOfALiveWindow)
{
    const platform::NativeWindow client(u"Remote Desktop client", 0);
    ASSERT_NE(client.handle(), 0u);
    ASSERT_NE(m_window.nativeHandle(), 0u);

    // A handle with no window behind it must leave the window without a parent, and a later call
    // with a live one must still work.
    m_window.attachTo(0x7654321);
    EXPECT_EQ(GetParent(m_window.nativeHandle()), 0u) << "no window behind the handle";
    m_window.attachTo(client.handle());
    EXPECT_EQ(GetParent(m_window.nativeHandle()), client.handle());
}

struct HandleCase
{
    const char *argument;
    HWND handle;
};

TEST(ParentWindowArgument, IsASigned32BitNumberAndNoParentOtherwise)
{
    // 2147483647 is the largest number accepted, and one more gives 0. 4294967297 would become 1
    // if cut to 32 bits, and "12ab" would become 12 if reading stopped at the first letter; both
    // have to give 0 instead.
    const HandleCase cases[] = {
        {"1234", 1234},
        {"0", 0},
        {"-3", static_cast<HWND>(-3)},
        {"2147483647", std::numeric_limits<std::int32_t>::max()},
        {"2147483648", 0},
        {"4294967297", 0},
        {"12ab", 0},
        {"window", 0},
        {"", 0},
    };
    for (const HandleCase &parameters : cases)
        EXPECT_EQ(parentWindowArgument(QString::fromLatin1(parameters.argument)), parameters.handle)
            << parameters.argument;
}

} // namespace
