#include "platform/process.h"

#include <spawn.h>
#include <sys/wait.h>

#include <csignal>

#include <cerrno>
#include <utility>

extern char **environ;

namespace platform {

Process::~Process()
{
    wait();
}

Process::Process(Process &&other) noexcept
    : m_id(std::exchange(other.m_id, 0))
{}

Process &Process::operator=(Process &&other) noexcept
{
    if (this != &other) {
        wait();
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

Process Process::start(const std::string &program, const std::vector<std::string> &arguments)
{
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    Process process;
    pid_t id = 0;
    if (posix_spawn(&id, program.c_str(), nullptr, nullptr, argv.data(), environ) == 0)
        process.m_id = id;
    return process;
}

int Process::wait()
{
    if (m_id <= 0)
        return -1;
    int status = 0;
    pid_t result = 0;
    do {
        result = waitpid(m_id, &status, 0);
    } while (result < 0 && errno == EINTR);
    m_id = 0;
    return result > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Process::terminate()
{
    if (m_id > 0)
        kill(m_id, SIGTERM);
    wait();
}

} // namespace platform
