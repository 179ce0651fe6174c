#include "support/socketpair.h"

#include <sys/socket.h>

namespace testing_support {

std::pair<platform::Handle, platform::Handle> createSocketPair(platform::Handle::Kind kind)
{
    int ends[2];
    const int type = kind == platform::Handle::Kind::Message ? SOCK_SEQPACKET : SOCK_STREAM;
    if (socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, ends) != 0)
        return {};
    return {platform::Handle::adopt(ends[0], kind), platform::Handle::adopt(ends[1], kind)};
}

} // namespace testing_support
