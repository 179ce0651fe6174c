#pragma once

#include <string>

// The session-local named mutex "Local\<name>" with which a program keeps to one
// instance per session: an flock on <runtime>/mutex/session_<sid>/<name>, held
// until the object goes or the process ends.
namespace platform {

class NamedMutex
{
public:
    // Creates or opens the mutex. `alreadyExisted` tells whether another live
    // process of the session holds it (ERROR_ALREADY_EXISTS).
    explicit NamedMutex(const std::string &name);
    ~NamedMutex();
    NamedMutex(const NamedMutex &) = delete;
    NamedMutex &operator=(const NamedMutex &) = delete;

    bool alreadyExisted() const { return m_alreadyExisted; }

private:
    int m_descriptor = -1;
    bool m_alreadyExisted = false;
};

} // namespace platform
