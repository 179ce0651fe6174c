#include "support/processcounts.h"

#include <filesystem>

namespace testing_support {

namespace {
int entries(const char *folder)
{
    int count = 0;
    for (auto it = std::filesystem::directory_iterator(folder); it != std::filesystem::directory_iterator(); ++it)
        ++count;
    return count;
}
} // namespace

int openDescriptorCount()
{
    return entries("/proc/self/fd");
}

int threadCount()
{
    return entries("/proc/self/task");
}

} // namespace testing_support
