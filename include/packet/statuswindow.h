#pragma once

#include "platform/process.h"

#include <utility>

namespace quillmere::packet {

// The status window program while a page is compressed or decompressed: the
// process is ended with its owner, so the window never outlives the work.
class StatusWindow
{
public:
    explicit StatusWindow(platform::Process process = {})
        : m_process(std::move(process))
    {}
    ~StatusWindow() { m_process.terminate(); }
    StatusWindow(StatusWindow &&) = default;
    StatusWindow &operator=(StatusWindow &&) = delete;
    StatusWindow(const StatusWindow &) = delete;
    StatusWindow &operator=(const StatusWindow &) = delete;

private:
    platform::Process m_process;
};

} // namespace quillmere::packet
