#pragma once

#include <string>
#include <vector>

// Child processes, started from an argument vector (posix_spawn, never a shell),
// and the process that started this one.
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
    // Readable once the child has ended, so that one wait can watch several
    // children and events; -1 for no child.
    int endedDescriptor() const { return m_ended; }
    // Waits for the end: the exit code, or -1 for a child ended by a signal.
    int wait();
    // Ends a child that is still running (TerminateProcess) and reaps it.
    void terminate();

private:
    void release();

    int m_id = 0;
    int m_ended = -1;
};

// The process that started this one, as something to wait for. A starter that
// used Process::start is seen to have ended even when it was gone before this was
// made; another parent that was gone by then is not seen.
class ParentProcess
{
public:
    ParentProcess();
    ~ParentProcess();
    ParentProcess(const ParentProcess &) = delete;
    ParentProcess &operator=(const ParentProcess &) = delete;

    // Readable once the parent has ended; -1 when it cannot be watched.
    int endedDescriptor() const { return m_ended; }

private:
    int m_ended = -1;
};

} // namespace platform
