#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

namespace testing_support {

// Runs `work` and ends the whole test process if it has not finished in time:
// threads caught in a deadlock can be neither joined nor abandoned.
inline void runWithWatchdog(const std::function<void()> &work, std::chrono::seconds limit = std::chrono::seconds(30))
{
    std::promise<void> finished;
    std::future<void> done = finished.get_future();
    std::thread runner([&] {
        work();
        finished.set_value();
    });
    if (done.wait_for(limit) != std::future_status::ready) {
        ADD_FAILURE() << "still running after " << limit.count() << " s: deadlock";
        std::_Exit(EXIT_FAILURE);
    }
    runner.join();
}

} // namespace testing_support
