#pragma once

#include <memory>

namespace platform {

// A Windows event: manual reset (stays set until reset) or auto reset (one
// successful wait consumes it). An eventfd underneath, so that a wait can watch
// it together with sockets.
class Event
{
public:
    enum class Reset { Manual, Auto };

    explicit Event(Reset reset, bool initiallySet = false);
    ~Event();
    Event(const Event &) = delete;
    Event &operator=(const Event &) = delete;

    void set();
    void reset();
    bool isAutoReset() const { return m_reset == Reset::Auto; }
    int descriptor() const { return m_descriptor; }

    // Consumes the signal of an auto-reset event; false when another waiter was faster.
    bool tryConsume() const;

private:
    int m_descriptor;
    Reset m_reset;
};

// Events are shared between the threads that signal and wait on them, like handles;
// an empty pointer stands for INVALID_HANDLE_VALUE.
using EventHandle = std::shared_ptr<Event>;

inline EventHandle createEvent(Event::Reset reset, bool initiallySet = false)
{
    return std::make_shared<Event>(reset, initiallySet);
}

} // namespace platform
