/*
 * Starts a program whose output and error go to a pipe without a reader, then waits for it and
 * turns its end into one number. The order matters: the read end is closed before the program
 * starts, so even its first write finds no reader. The parent's write end is closed right after
 * the start, and waitForExit polls until the child ends or the time runs out.
 */
#include "support/readergone.h"

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

namespace {

constexpr auto ExitTimeout = std::chrono::seconds(30);
constexpr int SignalExitBase = 128;

std::vector<char *> pointersTo(std::vector<std::string> &words)
{
    // The pointers refer into `words`, which has to stay alive and unchanged while they are used.
    // The null at the end marks where the list stops for posix_spawn.
    std::vector<char *> pointers;
    for (std::string &word : words)
        pointers.push_back(word.data());
    pointers.push_back(nullptr);
    return pointers;
}

// The child, started with the write end of a pipe as its output and error.
pid_t spawnOnPipe(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment,
                  int writeEnd)
{
    std::vector<std::string> argv{program.toStdString()};
    for (const QString &argument : arguments)
        argv.push_back(argument.toStdString());
    std::vector<std::string> envp;
    for (const QString &entry : environment.toStringList())
        envp.push_back(entry.toStdString());

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The pipe's own descriptors close on exec, but the copies made by dup2 do not, so the program
    // keeps exactly these two.
    posix_spawn_file_actions_adddup2(&actions, writeEnd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, writeEnd, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec. Without this reset, a parent that ignores
    // SIGPIPE would pass that on, and the program would see a write error instead of the signal.
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t id = -1;
    std::vector<char *> argumentPointers = pointersTo(argv);
    std::vector<char *> environmentPointers = pointersTo(envp);
    if (posix_spawn(&id, argv.front().c_str(), &actions, &attributes, argumentPointers.data(),
                    environmentPointers.data())
        != 0)
        id = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return id;
}

int waitForExit(pid_t id)
{
    const auto deadline = std::chrono::steady_clock::now() + ExitTimeout;
    int status = 0;
    pid_t result = 0;
    // With WNOHANG, 0 means the child is still running; its id or an error ends the loop.
    while ((result = waitpid(id, &status, WNOHANG)) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(id, SIGKILL);
            // Waits again after the kill, so that no zombie is left behind.
            waitpid(id, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (result < 0)
        return -1;
    if (WIFSIGNALED(status))
        return SignalExitBase + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

int exitCodeWithReaderGone(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return -1;
    close(ends[0]);
    const pid_t id = spawnOnPipe(program, arguments, environment, ends[1]);
    close(ends[1]);
    return id > 0 ? waitForExit(id) : -1;
}

} // namespace testing_support
