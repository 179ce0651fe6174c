#include "platform/terminationrequest.h"

#include <cerrno>
#include <csignal>

namespace platform {

namespace {

Event *requested = nullptr;

void onSignal(int)
{
    // Event::set is a single write: safe in a signal handler.
    const int savedErrno = errno;
    requested->set();
    errno = savedErrno;
}

bool isIgnored(int signal)
{
    struct sigaction current = {};
    return ::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

EventHandle installHandlers()
{
    EventHandle event = createEvent(Event::Reset::Manual);
    requested = event.get();
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    // A hang-up (the terminal or the session went away) ends the program in
    // order too, unless it was started to outlive one (nohup).
    if (!isIgnored(SIGHUP))
        ::sigaction(SIGHUP, &action, nullptr);
    return event;
}

} // namespace

const EventHandle &terminationRequestEvent()
{
    static const EventHandle event = installHandlers();
    return event;
}

} // namespace platform
