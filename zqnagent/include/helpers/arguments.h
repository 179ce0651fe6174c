#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace quillmere::connection {
class ConnectionClientBase;
}

// The worker's exit codes for a command line it cannot use.
enum WorkerExitCode : int {
    ExitOk = 0,
    ExitUsage = 1,
    ExitUnknownMethod = 2,
    ExitNoConnectionClass = 3,
    ExitBadConnectionString = 4,
    ExitBadConnectionId = 5,
    // Start-up failed after the command line was accepted, or the worker ended
    // through an error: the add-in must not take it for a normal end.
    ExitStartupFailed = 6,
};

// Reads "<ConnectionMethod> <ConnectionString> <ConnectionID>" (the program name
// first): 0, with the connection client and id set, or an exit code. The client
// is handed out as soon as it exists, also when a later check fails. The usage
// text goes to `out`.
int parseArguments(const std::vector<std::wstring> &arguments, std::ostream &out,
                   std::unique_ptr<quillmere::connection::ConnectionClientBase> &connection,
                   std::uint32_t &connectionId);
