/*
 * Lowers the process's file size limit for a scope and ignores SIGXFSZ meanwhile, then puts both
 * back.
 */
#include "support/filesizelimit.h"

#include <csignal>
#include <sys/resource.h>

namespace testing_support {

FileSizeLimit::FileSizeLimit(unsigned long bytes)
    : m_savedHandler(std::signal(SIGXFSZ, SIG_IGN))
{
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    m_savedLimit = limit.rlim_cur;
    // Only the soft limit changes; the hard limit stays, so the destructor can raise it again
    // without privileges.
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit()
{
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(m_savedLimit);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, m_savedHandler);
}

} // namespace testing_support
