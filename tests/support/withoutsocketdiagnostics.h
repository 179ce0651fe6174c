#pragma once

#include <functional>

namespace testing_support {

// Makes the kernel's socket diagnostics refuse this process and every program
// it starts from now on, as a system without them does; false when it cannot.
bool refuseSocketDiagnostics();

// What `run` returns (0 to 255) when it runs in a child process of this one
// that the kernel's socket diagnostics refuse, as a system without them does;
// -1 when no such child could be made.
int withoutSocketDiagnostics(const std::function<int()> &run);

} // namespace testing_support
