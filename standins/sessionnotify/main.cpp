// zqnsessionnotify CODE [SESSION]: tells every process of the session that
// registered for session changes that the session changed, as the system does
// when a Remote Desktop client connects (3) or disconnects (4). The session is
// this process's (ZQN_SESSION_ID) unless given. Exit code 0 when a registered
// process was reached, 1 when none was, 2 for a wrong command line.
#include "platform/runtimedirectory.h"
#include "platform/sessionnotification.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

std::optional<std::uint32_t> number(const char *text)
{
    char *end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (*text == '\0' || *end != '\0' || value > 0xFFFFFFFFul)
        return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

} // namespace

int main(int argc, char *argv[])
{
    const std::optional<std::uint32_t> code = argc == 2 || argc == 3 ? number(argv[1]) : std::nullopt;
    const std::optional<std::uint32_t> session = argc == 3 ? number(argv[2]) : platform::currentSessionId();
    if (!code || !session) {
        std::fputs("usage: zqnsessionnotify CODE [SESSION]\n", stderr);
        return 2;
    }
    const int reached = platform::sendSessionNotification(*code, *session);
    std::printf("session %u change %u reached %d\n", *session, *code, reached);
    return reached > 0 ? 0 : 1;
}
