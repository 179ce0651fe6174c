/*
 * Checks how pipe and channel names become paths below the runtime folder, with an empty path for
 * a refused name, and which session number applies when the configured one is unusable.
 */
#include "platform/namedpipe.h"
#include "platform/runtimedirectory.h"
#include "platform/virtualchannel.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QtGlobal>

namespace {

// Points the platform at a runtime folder and session for one test, and puts
// back what the other tests of the process use.
class PlatformEnvironment
{
public:
    // The initializers save the old values before the body overwrites them; the destructor depends
    // on that order.
    PlatformEnvironment(const char *runtime, const char *session)
        : m_runtime(qgetenv("ZQN_RUNTIME_DIR"))
        , m_session(qgetenv("ZQN_SESSION_ID"))
    {
        qputenv("ZQN_RUNTIME_DIR", runtime);
        qputenv("ZQN_SESSION_ID", session);
    }
    ~PlatformEnvironment()
    {
        qputenv("ZQN_RUNTIME_DIR", m_runtime);
        qputenv("ZQN_SESSION_ID", m_session);
    }

private:
    QByteArray m_runtime;
    QByteArray m_session;
};

struct PipeNameCase
{
    const char *name;
    std::wstring pipeName;
    std::string pathBelowRuntime; // empty: refused
};

void PrintTo(const PipeNameCase &c, std::ostream *out)
{
    *out << c.name;
}

class PipeName : public ::testing::TestWithParam<PipeNameCase>
{};

// Pipe names come from settings and peers: none may lead out of the runtime folder.
TEST_P(PipeName, MapsIntoTheRuntimeFolderOnly)
{
    const PlatformEnvironment environment("/run/zqn", "1");
    const auto &c = GetParam();
    const std::string path = platform::namedPipePath(c.pipeName);
    // A refused name must give an empty path, not the runtime folder itself. For session_pipe the
    // prefix turns into "pipe/" and the backslashes into slashes, giving
    // /run/zqn/pipe/ZQNSCAN/session_2.
    EXPECT_EQ(path, c.pathBelowRuntime.empty() ? std::string() : "/run/zqn/" + c.pathBelowRuntime);
}

// A slash inside a part is refused because the file system would treat it as a separator, and
// "a/../../b" would then climb out of the folder.
INSTANTIATE_TEST_SUITE_P(Platform, PipeName,
                         ::testing::Values(PipeNameCase{"session_pipe", L"\\\\.\\pipe\\ZQNSCAN\\session_2",
                                                        "pipe/ZQNSCAN/session_2"},
                                           PipeNameCase{"not_a_pipe", L"C:\\temp\\pipe", ""},
                                           PipeNameCase{"parent_folder", L"\\\\.\\pipe\\..\\..\\etc", ""},
                                           PipeNameCase{"empty_part", L"\\\\.\\pipe\\a\\\\b", ""},
                                           PipeNameCase{"slash_inside_a_part", L"\\\\.\\pipe\\a/../../b", ""},
                                           PipeNameCase{"nothing_after_the_prefix", L"\\\\.\\pipe\\", ""}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ChannelName, StaysInTheSessionFolder)
{
    {
        // The inner block ends this environment before the next one starts, so the second saves
        // the original values and not these.
        const PlatformEnvironment environment("/run/zqn", "4");
        EXPECT_EQ(platform::virtualChannelPath("ZQNSCAN"), "/run/zqn/vc/session_4/ZQNSCAN");
        EXPECT_EQ(platform::virtualChannelPath("../x"), "");
        EXPECT_EQ(platform::virtualChannelPath(".."), "");
    }
    const PlatformEnvironment environment("/run/zqn", "not a number");
    // A session value that is not a number falls back to session 1.
    EXPECT_EQ(platform::currentSessionId(), 1u);
}

} // namespace
