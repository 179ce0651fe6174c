/*
 * Opens real message boxes and checks which icon each type gives. The call blocks while a box is
 * open, so a timer running in the box's own event loop reads the icon and accepts the box.
 */
#include "support/scopedenvironmentvariable.h"
#include "widgets/messagebox.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

namespace {

// The box as the user sees it: its icon, and then it is closed.
std::optional<QMessageBox::Icon> shownIcon(unsigned type)
{
    // Stays empty if no box was seen, which then compares unequal to any expected icon.
    std::optional<QMessageBox::Icon> icon;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&icon] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            icon = box->icon();
            box->accept();
        }
    });
    // Has to start before the blocking call; without its ticks nothing would close the box.
    poll.start(10);
    quillmere::widgets::showMessageBox(QStringLiteral("text"), QStringLiteral("title"), type);
    return icon;
}

TEST(MessageBox, ShowsTheIconOfItsTypeAndNoneForOk)
{
    int argc = 1;
    char name[] = "messagebox_test";
    char *argv[] = {name, nullptr};
    QApplication application(argc, argv);
    // Overrides whatever value the test run inherited, so the outcome does not depend on it.
    const testing_support::ScopedEnvironmentVariable boxesShown("ZQN_NO_MESSAGEBOX", QStringLiteral("0"));
    const struct
    {
        unsigned type;
        QMessageBox::Icon icon;
    } cases[] = {
        {platform::MB_OK, QMessageBox::NoIcon},
        {platform::MB_ICONERROR, QMessageBox::Critical},
        {platform::MB_ICONQUESTION, QMessageBox::Question},
        {platform::MB_ICONWARNING, QMessageBox::Warning},
        {platform::MB_OK | platform::MB_ICONINFORMATION, QMessageBox::Information},
    };
    for (const auto &c : cases)
        EXPECT_EQ(shownIcon(c.type), c.icon) << c.type;
}

} // namespace
