#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The 4-byte section that a single-instance program shares with its later
// starts: the file <name> beside the session's named mutexes. The first
// instance writes the handle of its window there, a second one reads it.
namespace platform {

class NamedSection
{
public:
    // Opens the section, creating it when it does not exist.
    explicit NamedSection(const std::string &name);
    ~NamedSection();
    NamedSection(const NamedSection &) = delete;
    NamedSection &operator=(const NamedSection &) = delete;

    bool isValid() const { return m_descriptor >= 0; }
    // Both hold the section's own lock, waiting without time-out as the
    // programs wait for their mutex around the mapping: a reader never sees
    // half a value. Nothing, and false, when the section cannot be used.
    std::optional<std::uint32_t> read() const;
    bool write(std::uint32_t value) const;

private:
    int m_descriptor = -1;
};

} // namespace platform
