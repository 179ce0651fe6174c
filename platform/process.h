#pragma once

#include <string>
#include <vector>

// Child processes, started from an argument vector (posix_spawn, never a shell).
namespace platform {

class Process
{
public:
    Process() = default;
    // Waits for a child that is still running: no child is left unreaped.
    ~Process();
    Process(Process &&other) noexcept;
    Process &operator=(Process &&other) noexcept;
    Process(const Process &) = delete;
    Process &operator=(const Process &) = delete;

    // Starts `program` with `arguments` (the program name is added in front); an
    // invalid process when it cannot be started.
    static Process start(const std::string &program, const std::vector<std::string> &arguments);

    bool isValid() const { return m_id > 0; }
    int id() const { return m_id; }
    // Waits for the end: the exit code, or -1 for a child ended by a signal.
    int wait();
    // Ends a child that is still running (TerminateProcess) and reaps it.
    void terminate();

private:
    int m_id = 0;
};

} // namespace platform
