#include "support/processprobe.h"

#include <filesystem>
#include <string>

#include <sys/resource.h>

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

bool ProcessProbe::limitDescriptors(int count) const
{
    const rlimit limit{static_cast<rlim_t>(count), static_cast<rlim_t>(count)};
    return prlimit(m_processId, RLIMIT_NOFILE, &limit, nullptr) == 0;
}

} // namespace testing_support
