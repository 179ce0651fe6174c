#include "support/descriptorshortage.h"

#include <sys/resource.h>
#include <unistd.h>

namespace testing_support {

namespace {

// Room above the highest descriptor in use, so that few are taken to fill it.
constexpr int Headroom = 16;

} // namespace

DescriptorShortage::DescriptorShortage()
{
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    m_savedLimit = limit.rlim_cur;
    const int probe = ::dup(0);
    ::close(probe);
    limit.rlim_cur = static_cast<rlim_t>(probe + Headroom);
    ::setrlimit(RLIMIT_NOFILE, &limit);
    for (int fd = ::dup(0); fd >= 0; fd = ::dup(0))
        m_taken.push_back(fd);
}

DescriptorShortage::~DescriptorShortage()
{
    for (const int fd : m_taken)
        ::close(fd);
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(m_savedLimit);
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

} // namespace testing_support
