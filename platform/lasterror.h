#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The calling thread's last Windows error, as GetLastError / SetLastError keep it.
namespace platform {

std::uint32_t getLastError();
void setLastError(std::uint32_t code);
// Sets the last error from errno and returns it.
std::uint32_t setLastErrorFromErrno();
// The system's own text for `code` ("Too many open files") when it is the
// thread's last error and came from errno; the Windows number it was mapped to
// may say less. Nothing otherwise.
std::optional<std::string> systemTextOf(std::uint32_t code);

} // namespace platform
