#pragma once

#include <string>

namespace testing_support {

// Whether this process may become another user (it runs as root).
bool canActAsAnotherUser();

// While it lives, a process that runs as root acts as another user ("nobody"),
// for whom permissions hold as for anyone; a process of another user stays
// itself. What it makes meanwhile belongs to the user it acts as.
class ActingAsAnotherUser
{
public:
    ActingAsAnotherUser();
    ~ActingAsAnotherUser();
    ActingAsAnotherUser(const ActingAsAnotherUser &) = delete;
    ActingAsAnotherUser &operator=(const ActingAsAnotherUser &) = delete;

private:
    bool m_switched = false;
};

// For tests run as root: lets another user ("nobody") reach the Unix socket at
// `socketPath` past the permissions of its folders up to `topFolder`, connects to
// it from a child process running as that user, and reads one byte. The result:
// 0 when the server closed the connection at once (it refused the user), 1 when
// the child could not become the user or connect, 2 when the server kept the
// connection open.
int connectAsAnotherUser(const std::string &socketPath, const std::string &topFolder);

} // namespace testing_support
