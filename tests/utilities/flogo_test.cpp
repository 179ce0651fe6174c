/*
 * Drives a logo strip through real Qt widgets and reads the result back from its label and the
 * surrounding layout. The fixture supplies a QApplication and a temporary folder, since widgets
 * need the first and SVG loading needs files on disk. One test looks at rendered pixels, two at
 * the label text, parent and layout after attaching, and the last at text that got cut in a shown
 * window.
 */
#include "support/cuttexts.h"
#include "widgets/flogo.h"
#include "widgets/tlogo.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QVBoxLayout>

using quillmere::common::FLogo;

namespace {

class FLogoTest : public testing::Test
{
protected:
    // One application per test, gone before the process ends, as in a program.
    int m_argc = 1;
    // Ten characters and the terminating null fill the array exactly. QApplication keeps using
    // argc and argv, so these members are declared before it and outlive it.
    char m_name[11] = "flogo_test";
    char *m_argv[2] = {m_name, nullptr};
    QApplication m_application{m_argc, m_argv};

    // The QFile closes on return, which flushes the content before the caller loads the path. A
    // failed open marks the test as failed but still returns the path.
    QString writeFile(const char *name, const QByteArray &content)
    {
        const QString path = m_folder.filePath(QLatin1String(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }

    // Rendering through grab() needs no visible window. The point lies inside the 20 by 20
    // rectangle that the tests pass to loadSvg.
    static QRgb logoPixel(const FLogo &logo) { return logo.label()->grab().toImage().pixel(10, 10); }

    QTemporaryDir m_folder;
};

// Drawn unscaled at the origin, the square would cover pixels 0 to 9, so red at (10, 10) shows it
// filling the larger rectangle.
const QByteArray RED_SQUARE = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">"
                              "<rect width=\"10\" height=\"10\" fill=\"#ff0000\"/></svg>";

TEST_F(FLogoTest, PaintsTheLogoAndKeepsItWhenAnotherFileIsNoSvg)
{
    FLogo logo;
    logo.resize(200, 80);
    const QString notSvg = writeFile("logo.txt", "plain text");
    EXPECT_FALSE(logo.loadSvg(notSvg, QRectF(0, 0, 20, 20)));
    // Rules out a label that is red to begin with, which would make the later colour checks pass
    // for nothing.
    EXPECT_NE(logoPixel(logo), qRgb(255, 0, 0));

    EXPECT_TRUE(logo.loadSvg(writeFile("logo.svg", RED_SQUARE), QRectF(0, 0, 20, 20)));
    EXPECT_EQ(logoPixel(logo), qRgb(255, 0, 0));

    EXPECT_FALSE(logo.loadSvg(notSvg, QRectF(0, 0, 20, 20)));
    EXPECT_EQ(logoPixel(logo), qRgb(255, 0, 0));
}

TEST_F(FLogoTest, TitleIsSetVerbatimBeforeAndAfterAttaching)
{
    QWidget window; // outlives the strip, which becomes its child
    FLogo logo;
    // The place marker and the tags would reveal any argument substitution or escaping of the
    // title.
    logo.setText(QStringLiteral("%1 <b>Scan</b>"), 12);
    EXPECT_EQ(logo.label()->text(), QStringLiteral("<table><td width=12></td><td>%1 <b>Scan</b></td></table>"));
    EXPECT_EQ(logo.parentWidget(), nullptr);

    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(9, 9, 9, 9);
    layout->addWidget(new QLabel(QStringLiteral("content")));
    logo.attachTo(&window);
    logo.setText(QStringLiteral("Relay"), -1);

    EXPECT_EQ(window.layout(), layout);
    // The content label took index 0, so the strip is appended after it and the existing layout is
    // kept.
    EXPECT_EQ(layout->indexOf(&logo), 1);
    EXPECT_EQ(layout->contentsMargins(), QMargins(0, 0, 0, 0));
    EXPECT_EQ(layout->spacing(), 0);
    EXPECT_EQ(logo.label()->text(), QStringLiteral("<table><td width=-1></td><td>Relay</td></table>"));
}

TEST_F(FLogoTest, AttachingToAWidgetWithoutLayoutGivesItOne)
{
    QWidget window;
    // Made on the heap because the window becomes its parent and deletes it.
    auto *logo = new FLogo;
    logo->attachTo(&window);

    auto *layout = qobject_cast<QVBoxLayout *>(window.layout());
    // The cast gives null for a missing layout or one of another type, so the test has to stop
    // before using it.
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->indexOf(logo), 0);
    EXPECT_EQ(layout->contentsMargins(), QMargins(0, 0, 0, 0));
    EXPECT_EQ(logo->parentWidget(), &window);
}

// The windows give the strip a fixed height with room for one line: a window
// asked to be narrower than the title keeps the title whole on one line.
TEST_F(FLogoTest, AWindowNeverCutsTheTitleIntoLinesItsStripHasNoRoomFor)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *header = new QFrame;
    header->setFixedHeight(64);
    layout->addWidget(header);
    auto *logo = new FLogo(header);
    logo->attachTo(header);
    logo->setFont(QFont(QStringLiteral("Arial"), 18));
    logo->setText(QStringLiteral("<b><font color=#f00>ZQN</font> Scan</b> Client Configurator"), 59);
    window.resize(200, 100);
    window.show();
    // Handles the pending show and layout events, so the texts are measured at their final
    // geometry.
    QCoreApplication::processEvents();
    EXPECT_EQ(testing_support::cutTexts(window), std::vector<std::string>());
}

} // namespace
