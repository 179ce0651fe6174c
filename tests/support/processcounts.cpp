/*
 * Counts this process's own descriptors and threads through a ProcessProbe on its process id.
 */
#include "support/processcounts.h"

#include "support/processprobe.h"

#include <unistd.h>

namespace testing_support {

int openDescriptorCount()
{
    return ProcessProbe(::getpid()).descriptors();
}

int threadCount()
{
    return ProcessProbe(::getpid()).threads();
}

} // namespace testing_support
