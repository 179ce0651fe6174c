/*
 * Checks the named mutex that tells whether another instance already holds a name. Its state lives
 * in files below the runtime folder, in a subfolder for the session, so each test first creates a
 * RuntimeFolder of its own. Holding lasts as long as the NamedMutex object does.
 */
#include "platform/namedmutex.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// A runtime folder of the test's own for the life of the object.
class RuntimeFolder
{
public:
    RuntimeFolder()
    {
        // The member folder already exists when the constructor body runs, and setenv() copies the
        // text, so the temporary from qPrintable() may go.
        setenv("ZQN_RUNTIME_DIR", qPrintable(m_folder.path()), 1);
        setenv("ZQN_SESSION_ID", "7", 1);
    }

    fs::path path(const char *relative) const { return fs::path(m_folder.path().toStdString()) / relative; }

private:
    QTemporaryDir m_folder;
};

TEST(NamedMutex, KeepsASecondHolderOutUntilTheFirstGoes)
{
    RuntimeFolder runtime;
    {
        const platform::NamedMutex first("single");
        EXPECT_EQ(first.error(), platform::ERROR_SUCCESS);
        // Refused even though both holders are in the same process.
        const platform::NamedMutex second("single");
        EXPECT_TRUE(second.alreadyExisted());
        EXPECT_EQ(second.error(), platform::ERROR_ALREADY_EXISTS);
        EXPECT_EQ(platform::NamedMutex("other").error(), platform::ERROR_SUCCESS);
    }
    // Both objects ended with the block, so the name is free again.
    EXPECT_EQ(platform::NamedMutex("single").error(), platform::ERROR_SUCCESS);
}

struct BrokenCase
{
    const char *name;
    // A plain function pointer is enough, as the lambdas below capture nothing.
    void (*breakIt)(const RuntimeFolder &);
    std::string mutexName;
    std::uint32_t error;
    std::string systemText;
};

// A mutex that cannot even be made is a failure with its cause, never "no
// other instance runs" nor "another instance runs".
TEST(NamedMutex, ThatCannotBeMadeReportsWhy)
{
    const std::vector<BrokenCase> cases = {
        {"FileInPlaceOfTheFolder", [](const RuntimeFolder &runtime) { std::ofstream(runtime.path("mutex")) << "x"; },
         "single", platform::ERROR_PATH_NOT_FOUND, "Not a directory"},
        {"FolderInPlaceOfTheFile",
         [](const RuntimeFolder &runtime) { fs::create_directories(runtime.path("mutex/session_7/single")); }, "single",
         platform::ERROR_INVALID_PARAMETER, "Is a directory"},
        {"NameWithASlash", [](const RuntimeFolder &) {}, "a/b", platform::ERROR_INVALID_PARAMETER, ""},
    };
    for (const BrokenCase &c : cases) {
        SCOPED_TRACE(c.name);
        RuntimeFolder runtime;
        // Has to come before the mutex is made, since the obstacle must already be in its way.
        c.breakIt(runtime);
        const platform::NamedMutex mutex(c.mutexName);
        EXPECT_EQ(mutex.error(), c.error);
        EXPECT_FALSE(mutex.alreadyExisted());
        EXPECT_EQ(mutex.systemText(), c.systemText);
    }
}

} // namespace
