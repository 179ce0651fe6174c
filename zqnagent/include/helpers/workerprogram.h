#pragma once

#include <ostream>
#include <string>
#include <vector>

// The worker from its command line (program name first) to its exit code:
// start-up, the message loop and the shutdown that follows on every path.
int runWorker(const std::vector<std::wstring> &arguments, std::ostream &out);
