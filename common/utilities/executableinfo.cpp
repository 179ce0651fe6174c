/*
 * Reads the four-word version of a file and compares two such versions. Given a path, the
 * constructor runs readVersion(), which checks that the file exists, loads its version block,
 * finds the fixed record in it and splits that into words. Each step needs the one before it, so
 * the first failure ends the read.
 */
#include "utilities/executableinfo.h"

#include "platform/fileversion.h"
#include "utilities/componentlogger.h"

#include <log4cplus/loggingmacros.h>

#include <QFileInfo>

#include <tuple>

namespace quillmere::common {

namespace {

ZQN_COMPONENT_LOGGER("ExecInfo")

void logFailure(const char *what, const QString &path)
{
    LOG4CPLUS_ERROR(logger(), what << " failed for file " << path.toStdString());
}

} // namespace

ExecutableInfo::ExecutableInfo(const std::optional<QString> &path)
    : m_path(path)
{
    if (m_path)
        readVersion();
}

bool ExecutableInfo::readVersion()
{
    if (!m_path)
        return false;
    m_exists = QFileInfo::exists(*m_path);
    if (!m_exists)
        return false;
    const std::string path = m_path->toStdString();
    // The size is only tested against 0, to find out whether there is a block to load; it is not
    // used to size the vector.
    if (platform::getFileVersionInfoSize(path) == 0) {
        logFailure("GetFileVersionInfoSize", *m_path);
        return false;
    }
    std::vector<std::uint8_t> block;
    if (!platform::getFileVersionInfo(path, block)) {
        logFailure("GetFileVersionInfo", *m_path);
        return false;
    }
    const std::optional<platform::FixedFileInfo> info = platform::queryFixedFileInfo(block);
    if (!info) {
        logFailure("VerQueryValue", *m_path);
        return false;
    }
    // Each 32-bit value holds two words with the more significant one on top: 0x00020005 gives
    // major 2 and minor 5.
    m_major = static_cast<std::uint16_t>(info->fileVersionMS >> 16);
    m_minor = static_cast<std::uint16_t>(info->fileVersionMS & 0xFFFF);
    m_build = static_cast<std::uint16_t>(info->fileVersionLS >> 16);
    m_revision = static_cast<std::uint16_t>(info->fileVersionLS & 0xFFFF);
    LOG4CPLUS_TRACE(logger(), "GetFileVersion for file '" << path << "' returned version " << m_major << "." << m_minor
                                                          << "." << m_build << "." << m_revision << ".");
    // Reached only when every step worked. An early return changes neither this flag nor the
    // words, so values from an earlier read or a setter stay.
    m_versionRead = true;
    return true;
}

bool ExecutableInfo::isVersionGreater(const ExecutableInfo &a, const ExecutableInfo &b)
{
    return std::tie(a.m_major, a.m_minor, a.m_build, a.m_revision)
           > std::tie(b.m_major, b.m_minor, b.m_build, b.m_revision);
}

} // namespace quillmere::common
