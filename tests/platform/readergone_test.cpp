// Programs whose caller stops reading their output at once: each ends as it
// would have with a reader, never killed by the write to the gone reader.
#include "platform/process.h"
#include "support/readergone.h"
#include "support/relayharness.h"

#include <gtest/gtest.h>

namespace {

using testing_support::exitCodeWithReaderGone;

TEST(ReaderGone, ProgramsWritingToAGoneReaderEndWithTheirOwnExitCode)
{
    const RelayEnvironment environment;
    const struct
    {
        const char *program;
        QStringList arguments;
        int exitCode;
    } cases[] = {
        {"zqnrelay", {QStringLiteral("/help")}, 1}, // the usage text, on standard output
        {"zqnagent", {}, 1}, // the warning, on standard output
        {"zqnaddinreg", {}, 0}, // no installation folder, on standard error
    };
    for (const auto &c : cases)
        EXPECT_EQ(
            exitCodeWithReaderGone(buildProgram(QLatin1String(c.program)), c.arguments, environment.environment()),
            c.exitCode)
            << c.program;
}

// The programs ignore SIGPIPE; what they start must not inherit that: a shell
// that ignores it survives its own "kill -PIPE".
TEST(ReaderGone, AStartedChildHasSigpipeAtItsDefault)
{
    platform::Process shell = platform::Process::start("/bin/sh", {"-c", "kill -PIPE $$"});
    ASSERT_TRUE(shell.isValid());
    EXPECT_EQ(shell.wait(), -1) << "ended by the signal";
}

} // namespace
