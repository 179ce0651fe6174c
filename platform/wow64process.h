#pragma once

// IsWow64Process as a 32-bit program sees it: whether kernel32 has the function,
// whether the call succeeds, and what it answers. On Linux the machine cannot
// say, so ZQN_WOW64_PROCESS does: "1" under WOW64 (a 64-bit Windows), "0" not,
// "failed" the call fails, "absent" the function does not exist. Unset or empty
// means "0": the programs run natively here. Any other value is a call that fails.
namespace platform {

enum class Wow64Query { FunctionAbsent, CallFailed, NotWow64, Wow64 };

Wow64Query queryWow64Process();

} // namespace platform
