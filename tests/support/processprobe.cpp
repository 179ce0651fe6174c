/*
 * Reads the state of a process, given by its id, from the files and folders under /proc. Folder
 * listings give counts, thread names and descriptor targets; fieldOf picks single numbers out of
 * files of "name: value" lines. Nothing is cached, so each call shows the process as it is then.
 * The process may end at any moment, so the lookups use error codes and default results instead of
 * throwing when an entry is missing.
 */
#include "support/processprobe.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

namespace testing_support {

namespace {
std::string procPath(pid_t processId, const char *entry)
{
    return "/proc/" + std::to_string(processId) + "/" + entry;
}
} // namespace

int ProcessProbe::entries(const char *folder) const
{
    int count = 0;
    std::error_code error;
    // A folder that cannot be opened yields the end iterator at once, so a process that is gone
    // counts 0.
    for (auto it = std::filesystem::directory_iterator(procPath(m_processId, folder), error);
         it != std::filesystem::directory_iterator(); it.increment(error))
        ++count;
    return count;
}

int ProcessProbe::descriptors() const
{
    return entries("fd");
}

int ProcessProbe::threads() const
{
    return entries("task");
}

int ProcessProbe::mappings() const
{
    // The file has one line for each mapping; one that does not open gives 0.
    std::ifstream file(procPath(m_processId, "maps"));
    int count = 0;
    for (std::string line; std::getline(file, line);)
        ++count;
    return count;
}

double ProcessProbe::cpuSeconds() const
{
    std::ifstream file(procPath(m_processId, "stat"));
    std::string line;
    // Searching for the last parenthesis matters because the name may contain one itself, as in
    // "42 (a) b) S 1". When the process is gone the line stays empty, npos + 1 wraps to 0 and the
    // result is 0.
    std::getline(file, line);
    // The command name in parentheses may hold spaces; the fields after it do not.
    std::istringstream fields(line.substr(line.rfind(')') + 1));
    std::string field;
    // After the name: state, then ten fields up to the user and system times.
    for (int skipped = 0; skipped < 11; ++skipped)
        fields >> field;
    unsigned long long userTicks = 0;
    unsigned long long systemTicks = 0;
    fields >> userTicks >> systemTicks;
    // The times are in clock ticks: at 100 ticks a second, 250 ticks are 2.5 s.
    return double(userTicks + systemTicks) / double(sysconf(_SC_CLK_TCK));
}

// The number after "<field>:" in a /proc file of lines of that form; -1 when absent.
long long ProcessProbe::fieldOf(const std::string &path, const std::string &field)
{
    std::ifstream file(path);
    // The colon belongs to the prefix, so that "Pss" does not match a line such as "Pss_Anon:".
    // The conversion skips the blanks before the number and stops at the unit after it.
    const std::string prefix = field + ":";
    for (std::string line; std::getline(file, line);)
        if (line.compare(0, prefix.size(), prefix) == 0)
            return std::stoll(line.substr(prefix.size()));
    return -1;
}

long long ProcessProbe::statusKiB(const std::string &field) const
{
    return fieldOf(procPath(m_processId, "status"), field);
}

long long ProcessProbe::proportionalKiB() const
{
    return fieldOf(procPath(m_processId, "smaps_rollup"), "Pss");
}

std::map<std::string, long long> ProcessProbe::waitsByThread() const
{
    std::map<std::string, long long> waits;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator(procPath(m_processId, "task"), error);
         it != std::filesystem::directory_iterator(); it.increment(error)) {
        const std::string task = it->path().string();
        std::ifstream nameFile(task + "/comm");
        std::string name;
        std::getline(nameFile, name);
        const long long count = fieldOf(task + "/status", "voluntary_ctxt_switches");
        // A thread that ended after it was listed gives -1 and is left out. The thread id in the
        // key keeps threads of the same name apart, as in "worker (42)" and "worker (43)".
        if (count >= 0)
            waits[name + " (" + it->path().filename().string() + ")"] = count;
    }
    return waits;
}

long long ProcessProbe::residentKiB() const
{
    return statusKiB("VmRSS");
}

long long ProcessProbe::peakResidentKiB() const
{
    return statusKiB("VmHWM");
}

bool ProcessProbe::watchesAProcess() const
{
    std::error_code error;
    // Each entry is a link whose text names what the descriptor refers to. One closed in the
    // meantime reads as an empty path and does not match.
    for (auto it = std::filesystem::directory_iterator(procPath(m_processId, "fd"), error);
         it != std::filesystem::directory_iterator(); it.increment(error))
        if (std::filesystem::read_symlink(it->path(), error) == "anon_inode:[pidfd]")
            return true;
    return false;
}

bool ProcessProbe::hasEnded() const
{
    // If the file cannot be opened the loop does not run, and the process counts as ended.
    std::ifstream file(procPath(m_processId, "status"));
    for (std::string line; std::getline(file, line);)
        if (line.compare(0, 6, "State:") == 0)
            return line.find('Z') != std::string::npos;
    return true;
}

bool ProcessProbe::limitDescriptors(int count) const
{
    // With the hard limit lowered as well, an unprivileged program cannot raise its soft limit
    // again.
    const rlimit limit{static_cast<rlim_t>(count), static_cast<rlim_t>(count)};
    return prlimit(m_processId, RLIMIT_NOFILE, &limit, nullptr) == 0;
}

} // namespace testing_support
