/*
 * Splits the environment text at its first dot and reads each half as a decimal number; the result
 * is a version only when both halves pass.
 */
#include "platform/windowsversion.h"

#include <cstdlib>
#include <string>

namespace platform {

namespace {

// The decimal number that starts at `text`, up to `end`; nothing for an empty
// or overlong one.
std::optional<unsigned> number(const std::string &text, std::size_t begin, std::size_t end)
{
    // At most 99999, so the sum below cannot overflow.
    constexpr std::size_t MostDigits = 5;
    if (end <= begin || end - begin > MostDigits)
        return std::nullopt;
    unsigned value = 0;
    for (std::size_t index = begin; index < end; ++index) {
        if (text[index] < '0' || text[index] > '9')
            return std::nullopt;
        value = value * 10 + static_cast<unsigned>(text[index] - '0');
    }
    return value;
}

} // namespace

std::optional<WindowsVersion> windowsVersion()
{
    const char *value = std::getenv("ZQN_WINDOWS_VERSION");
    if (value == nullptr || *value == '\0')
        return WindowsVersion{10, 0};
    const std::string text(value);
    const std::size_t dot = text.find('.');
    if (dot == std::string::npos)
        return std::nullopt;
    const std::optional<unsigned> major = number(text, 0, dot);
    // This half runs to the end of the text, so "5.2.1" fails on its second dot and "5." fails as
    // empty.
    const std::optional<unsigned> minor = number(text, dot + 1, text.size());
    if (!major || !minor)
        return std::nullopt;
    return WindowsVersion{*major, *minor};
}

} // namespace platform
