#pragma once

#include <string>

namespace testing_support {

// Whether this process may become another user (it runs as root).
bool canActAsAnotherUser();

// For tests run as root: lets another user ("nobody") reach the Unix socket at
// `socketPath` past the permissions of its folders up to `topFolder`, connects to
// it from a child process running as that user, and reads one byte. The result:
// 0 when the server closed the connection at once (it refused the user), 1 when
// the child could not become the user or connect, 2 when the server kept the
// connection open.
int connectAsAnotherUser(const std::string &socketPath, const std::string &topFolder);

} // namespace testing_support
