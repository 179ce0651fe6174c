#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace quillmere::common {

// The file version of an executable or library, from its version record: the
// relay compares it to decide whether a copied DSM must be replaced.
class ExecutableInfo
{
public:
    // With a path, reads the version at once.
    explicit ExecutableInfo(const std::optional<QString> &path = std::nullopt);

    // True when the four words now come from the file. A missing file is not
    // an error and logs nothing; any other failure logs one ERROR line.
    bool readVersion();
    bool exists() const { return m_exists; }

    std::uint16_t getMajor() const { return m_major; }
    std::uint16_t getMinor() const { return m_minor; }
    std::uint16_t getBuild() const { return m_build; }
    std::uint16_t getRevision() const { return m_revision; }
    void setMajor(std::uint16_t major) { m_major = major; }
    void setMinor(std::uint16_t minor) { m_minor = minor; }
    void setBuild(std::uint16_t build) { m_build = build; }
    void setRevision(std::uint16_t revision) { m_revision = revision; }
    bool isVersionRead() const { return m_versionRead; }

    // True when a is strictly greater than b, word by word from major to revision.
    static bool isVersionGreater(const ExecutableInfo &a, const ExecutableInfo &b);

private:
    std::uint16_t m_major = 0;
    std::uint16_t m_minor = 0;
    std::uint16_t m_build = 0;
    std::uint16_t m_revision = 0;
    std::optional<QString> m_path;
    bool m_versionRead = false;
    bool m_exists = false;
};

} // namespace quillmere::common
