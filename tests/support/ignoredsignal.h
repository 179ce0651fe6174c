#pragma once

namespace testing_support {

// While it lives, this process ignores the signal, and the programs it starts
// meanwhile begin with it ignored, as nohup starts a program for SIGHUP.
class IgnoredSignal
{
public:
    explicit IgnoredSignal(int signal);
    ~IgnoredSignal();
    IgnoredSignal(const IgnoredSignal &) = delete;
    IgnoredSignal &operator=(const IgnoredSignal &) = delete;

private:
    int m_signal;
    void (*m_savedHandler)(int);
};

} // namespace testing_support
