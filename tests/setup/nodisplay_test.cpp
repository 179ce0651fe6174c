// Every program with windows, started where there is no display, as a user
// without one starts it.
#include "support/relayharness.h"

#include <gtest/gtest.h>

namespace {

struct WindowedProgram
{
    const char *program;
    QStringList arguments;
};

void PrintTo(const WindowedProgram &param, std::ostream *out)
{
    *out << param.program;
}

class WithoutDisplay : public testing::TestWithParam<WindowedProgram>
{};

} // namespace

// Qt left to its own choice of platform, or told X: either way there is no
// display to reach.
TEST_P(WithoutDisplay, AProgramWithWindowsSaysSoInOneLineAndEndsWithItsExitCode)
{
    const WindowedProgram &param = GetParam();
    const QString expected = QLatin1String(param.program)
                             + QStringLiteral(": no display to show the window on: neither DISPLAY nor "
                                              "WAYLAND_DISPLAY names one\n");
    RelayEnvironment environment;
    for (const QString &platform : {QString(), QStringLiteral("xcb")}) {
        SCOPED_TRACE(platform.toStdString());
        ChildProcess program(buildProgram(QLatin1String(param.program)), param.arguments,
                             withoutDisplay(environment.environment(), platform));
        EXPECT_EQ(program.waitForExit(), 3);
        EXPECT_EQ(program.output(), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Programs, WithoutDisplay,
    testing::Values(WindowedProgram{"zqnrelay", {}}, WindowedProgram{"zqnprefs", {}}, WindowedProgram{"zqnprobe", {}},
                    WindowedProgram{"zqnprogress", {QStringLiteral("text"), QStringLiteral("title")}}),
    [](const auto &info) { return std::string(info.param.program); });
