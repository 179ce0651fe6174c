#pragma once

#include <map>
#include <string>

#include <sys/types.h>

namespace testing_support {

// What the system shows of a running program from outside, as an operator would
// look at it: its descriptors, threads and CPU time from /proc, and the limit
// on its descriptors.
class ProcessProbe
{
public:
    explicit ProcessProbe(pid_t processId)
        : m_processId(processId)
    {}

    int descriptors() const;
    int threads() const;
    // Its memory mappings: the stack of a thread that has ended but was not
    // joined stays, with its guard page, as two.
    int mappings() const;
    // User and system CPU time of all its threads so far, in seconds.
    double cpuSeconds() const;
    // Resident memory now (VmRSS) and its high-water mark since the start
    // (VmHWM), in KiB; -1 when the program is gone.
    long long residentKiB() const;
    long long peakResidentKiB() const;
    // Holds a descriptor of another process, as a program that waits for
    // that process's end does.
    bool watchesAProcess() const;
    // Gone, or ended and waiting to be reaped (a zombie, as an orphan that
    // nobody has reaped yet is).
    bool hasEnded() const;
    // Its proportional share of memory (PSS): its resident pages, each shared
    // page divided among the programs that map it, in KiB; -1 when it is gone.
    long long proportionalKiB() const;
    // How often each of its threads has given up the processor to wait
    // (voluntary context switches), by thread name: every wake-up of a thread
    // ends in one.
    std::map<std::string, long long> waitsByThread() const;
    // Lowers the program's limit on open descriptors (soft and hard) to `count`.
    bool limitDescriptors(int count) const;

private:
    int entries(const char *folder) const;
    long long statusKiB(const std::string &field) const;
    static long long fieldOf(const std::string &path, const std::string &field);

    pid_t m_processId;
};

} // namespace testing_support
