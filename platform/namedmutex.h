#pragma once

#include "platform/windowserror.h"

#include <cstdint>
#include <string>

// The session-local named mutex "Local\<name>" with which a program keeps to one
// instance per session: an flock on <runtime>/mutex/session_<sid>/<name>, held
// until the object goes or the process ends.
namespace platform {

// <runtime>/mutex/session_<sid>: the session's mutexes and the sections beside them.
std::string namedMutexFolder();

class NamedMutex
{
public:
    // Creates or opens the mutex. `error` is what GetLastError reports right
    // after: ERROR_SUCCESS when this process now holds it, ERROR_ALREADY_EXISTS
    // when another live process of the session holds it, any other code when it
    // could not be made at all (and nobody is kept out).
    explicit NamedMutex(const std::string &name);
    ~NamedMutex();
    NamedMutex(const NamedMutex &) = delete;
    NamedMutex &operator=(const NamedMutex &) = delete;

    std::uint32_t error() const { return m_error; }
    bool alreadyExisted() const { return m_error == ERROR_ALREADY_EXISTS; }
    // The system's own text for a failure, beside the error code; empty for none.
    const std::string &systemText() const { return m_systemText; }

private:
    int m_descriptor = -1;
    std::uint32_t m_error = ERROR_SUCCESS;
    std::string m_systemText;
};

} // namespace platform
