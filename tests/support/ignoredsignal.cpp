/*
 * Sets the signal to ignored on construction and puts back the handler it replaced on destruction.
 */
#include "support/ignoredsignal.h"

#include <csignal>

namespace testing_support {

IgnoredSignal::IgnoredSignal(int signal)
    : m_signal(signal)
    , m_savedHandler(std::signal(signal, SIG_IGN))
{}

IgnoredSignal::~IgnoredSignal()
{
    std::signal(m_signal, m_savedHandler);
}

} // namespace testing_support
