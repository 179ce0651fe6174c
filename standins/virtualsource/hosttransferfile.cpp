#include "hosttransferfile.h"

#include "platform/lasterror.h"
#include "platform/tempfiles.h"
#include "utilities/componentlogger.h"

#include <log4cplus/loggingmacros.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

ZQN_COMPONENT_LOGGER("HostTransferFile")

// A name that the host's file may have: its own folder leaves room for it in
// the 255 characters of TW_SETUPFILEXFER's FileName.
constexpr std::size_t MostNameCharacters = 64;

std::string nameIn(const TW_SETUPFILEXFER &setup)
{
    return std::string(setup.FileName, strnlen(setup.FileName, sizeof setup.FileName));
}

void putName(TW_SETUPFILEXFER &setup, const std::string &name)
{
    std::memset(setup.FileName, 0, sizeof setup.FileName);
    std::memcpy(setup.FileName, name.data(), std::min(name.size(), sizeof setup.FileName - 1));
}

bool isSafeCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'
           || c == '.';
}

// The host's file name for a file that the client's source names so.
std::string safeBaseName(const std::string &clientFileName, TW_UINT16 format)
{
    // The client may be Windows: its folders end in "\\" or "/", a drive in ":".
    const std::size_t folderEnd = clientFileName.find_last_of("/\\:");
    std::string name = folderEnd == std::string::npos ? clientFileName : clientFileName.substr(folderEnd + 1);
    std::replace_if(name.begin(), name.end(), [](char c) { return !isSafeCharacter(c); }, '_');
    // No hidden file, and neither "." nor "..".
    name.erase(0, name.find_first_not_of('.'));
    if (name.size() > MostNameCharacters) {
        const std::size_t dot = name.rfind('.');
        const std::string extension =
            dot != std::string::npos && name.size() - dot <= 8 ? name.substr(dot) : std::string();
        name = name.substr(0, MostNameCharacters - extension.size()) + extension;
    }
    if (name.empty())
        name = format == TWFF_BMP ? "IMAGE.BMP" : "IMAGE";
    return name;
}

} // namespace

HostTransferFile::~HostTransferFile()
{
    // No page came into it: it is still the empty file that the host made.
    if (!m_hostFile.empty() && !m_pageInHostFile)
        std::remove(m_hostFile.c_str());
}

HostFileTarget HostTransferFile::target() const
{
    switch (m_current) {
    case Current::Application:
        return {m_applicationFile, false};
    case Current::Host:
        return {m_hostFile, true};
    default:
        return {};
    }
}

bool HostTransferFile::makeHostFile(const TW_SETUPFILEXFER &clientAnswer)
{
    if (!m_hostFile.empty())
        return true;
    const std::string name = safeBaseName(nameIn(clientAnswer), clientAnswer.Format);
    const std::optional<std::string> path = platform::createTemporaryFile(name);
    if (!path || path->size() >= sizeof clientAnswer.FileName) {
        if (path)
            std::remove(path->c_str());
        LOG4CPLUS_ERROR(logger(), "No file of the host's own for a page named " << name << ", error "
                                                                              << platform::getLastError());
        return false;
    }
    LOG4CPLUS_INFO(logger(), "Pages without a file of the application's own land in " << *path
                                                                                     << " (the client's source named "
                                                                                     << nameIn(clientAnswer) << ")");
    m_hostFile = *path;
    return true;
}

void HostTransferFile::beforeSetup(const TW_SETUPFILEXFER &setup)
{
    m_asked = setup;
}

bool HostTransferFile::afterSetup(TW_UINT16 MSG, TW_UINT16 result, TW_SETUPFILEXFER &setup)
{
    // A failed answer may still carry the client's names, which are not the application's.
    if (result != TWRC_SUCCESS) {
        setup = m_asked;
        return true;
    }
    switch (MSG) {
    case MSG_SET:
        // The answer carries the worker's file in place of the application's.
        m_applicationFile = nameIn(m_asked);
        putName(setup, m_applicationFile);
        m_current = Current::Application;
        return true;
    case MSG_GET:
        if (m_current == Current::Application) {
            putName(setup, m_applicationFile);
            return true;
        }
        break;
    case MSG_GETDEFAULT:
    case MSG_RESET:
        break;
    default:
        return true;
    }
    // The client's name of its source's file: the host's file in its place.
    if (!makeHostFile(setup)) {
        setup = m_asked;
        return false;
    }
    putName(setup, m_hostFile);
    if (MSG != MSG_GETDEFAULT)
        m_current = Current::Host;
    return true;
}

void HostTransferFile::afterTransfer(TW_UINT16 result)
{
    if (result == TWRC_XFERDONE && m_current == Current::Host)
        m_pageInHostFile = true;
}
