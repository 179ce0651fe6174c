#include "platform/process.h"

#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <utility>

extern char **environ;

namespace platform {

namespace {

// Start attributes that give the child SIGPIPE at its default: this process
// ignores it (brokenpipe.cpp), and a child must not inherit that.
class SigpipeAtDefault
{
public:
    SigpipeAtDefault()
    {
        posix_spawnattr_init(&m_attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigdefault(&m_attributes, &defaults);
        posix_spawnattr_setflags(&m_attributes, POSIX_SPAWN_SETSIGDEF);
    }
    ~SigpipeAtDefault() { posix_spawnattr_destroy(&m_attributes); }
    SigpipeAtDefault(const SigpipeAtDefault &) = delete;
    SigpipeAtDefault &operator=(const SigpipeAtDefault &) = delete;

    const posix_spawnattr_t *get() const { return &m_attributes; }

private:
    posix_spawnattr_t m_attributes;
};

// A descriptor that becomes readable when the process ends (glibc's own
// declaration of the call lacks C linkage for C++).
int openEndedDescriptor(pid_t id)
{
    return static_cast<int>(syscall(SYS_pidfd_open, id, 0));
}

// Names, in a child's environment, the process that started it: once that one
// has ended, the child's parent is whoever adopted it, and getppid() alone
// cannot tell.
constexpr char StarterVariable[] = "ZQN_STARTER_PROCESS";

// This process's environment for a child, with `starter` in place of any
// starter variable: pointers into both, valid while they live.
std::vector<char *> childEnvironment(std::string &starter)
{
    const std::size_t nameLength = std::strlen(StarterVariable);
    std::vector<char *> entries;
    for (char **entry = environ; *entry != nullptr; ++entry)
        if (std::strncmp(*entry, StarterVariable, nameLength) != 0 || (*entry)[nameLength] != '=')
            entries.push_back(*entry);
    entries.push_back(starter.data());
    entries.push_back(nullptr);
    return entries;
}

// The process that started this one with Process::start; 0 when another
// program started it.
pid_t starterId()
{
    const char *value = std::getenv(StarterVariable);
    if (value == nullptr)
        return 0;
    const char *end = value + std::strlen(value);
    pid_t id = 0;
    const auto [last, error] = std::from_chars(value, end, id);
    return error == std::errc() && last == end && id > 0 ? id : 0;
}

} // namespace

Process::~Process()
{
    wait();
}

Process::Process(Process &&other) noexcept
    : m_id(std::exchange(other.m_id, 0))
    , m_ended(std::exchange(other.m_ended, -1))
{}

Process &Process::operator=(Process &&other) noexcept
{
    if (this != &other) {
        wait();
        m_id = std::exchange(other.m_id, 0);
        m_ended = std::exchange(other.m_ended, -1);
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
    std::string starter = std::string(StarterVariable) + '=' + std::to_string(getpid());
    const std::vector<char *> envp = childEnvironment(starter);
    const SigpipeAtDefault attributes;
    Process process;
    pid_t id = 0;
    if (posix_spawn(&id, program.c_str(), nullptr, attributes.get(), argv.data(), envp.data()) == 0) {
        process.m_id = id;
        // The child is not reaped before `wait`: its id cannot name another process yet.
        process.m_ended = openEndedDescriptor(id);
    }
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
    release();
    return result > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Process::terminate()
{
    if (m_id > 0)
        kill(m_id, SIGTERM);
    wait();
}

void Process::release()
{
    m_id = 0;
    if (m_ended >= 0)
        close(m_ended);
    m_ended = -1;
}

ParentProcess::ParentProcess()
{
    const pid_t parent = getppid();
    m_ended = openEndedDescriptor(parent);
    // The parent, asked once more, is still the starter: then the descriptor
    // watches the starter itself, whose id nobody else can have had meanwhile.
    const pid_t starter = starterId();
    if (starter != 0 && (parent != starter || getppid() != starter)) {
        // The starter had ended before it could be watched: as good as seen ending.
        if (m_ended >= 0)
            close(m_ended);
        m_ended = eventfd(1, EFD_CLOEXEC);
    }
}

ParentProcess::~ParentProcess()
{
    if (m_ended >= 0)
        close(m_ended);
}

} // namespace platform
