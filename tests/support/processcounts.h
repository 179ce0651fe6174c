#pragma once

// What a process holds, to show that connections and threads that came and went
// left nothing behind: the entries of /proc/self/fd and of /proc/self/task.
namespace testing_support {

int openDescriptorCount();
int threadCount();

} // namespace testing_support
