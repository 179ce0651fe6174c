// A write to a pipe or socket whose reader has gone fails on Windows with an
// error that the writer may ignore; here it would end the process by SIGPIPE,
// so a caller that stops reading a program's output early would kill it. Every
// program loads this library, so each ignores the signal from its start and
// sees such a write fail with EPIPE instead. Process::start gives children the
// default back, as a Windows child inherits no such setting.
#include <csignal>

namespace {

const bool brokenPipeIgnored = [] {
    struct sigaction action = {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    return ::sigaction(SIGPIPE, &action, nullptr) == 0;
}();

} // namespace
