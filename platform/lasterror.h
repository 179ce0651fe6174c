#pragma once

#include <cstdint>

// The calling thread's last Windows error, as GetLastError / SetLastError keep it.
namespace platform {

std::uint32_t getLastError();
void setLastError(std::uint32_t code);
// Sets the last error from errno and returns it.
std::uint32_t setLastErrorFromErrno();

} // namespace platform
