#include "hosttransferfile.h"

#include <algorithm>
#include <cstring>

namespace {

std::string nameIn(const TW_SETUPFILEXFER &setup)
{
    return std::string(setup.FileName, strnlen(setup.FileName, sizeof setup.FileName));
}

void putName(TW_SETUPFILEXFER &setup, const std::string &name)
{
    std::memset(setup.FileName, 0, sizeof setup.FileName);
    std::memcpy(setup.FileName, name.data(), std::min(name.size(), sizeof setup.FileName - 1));
}

} // namespace

void HostTransferFile::beforeSetup(TW_UINT16 MSG, const TW_SETUPFILEXFER &setup)
{
    if (MSG == MSG_SET)
        m_requested = nameIn(setup);
}

void HostTransferFile::afterSetup(TW_UINT16 MSG, TW_UINT16 result, TW_SETUPFILEXFER &setup)
{
    switch (MSG) {
    case MSG_SET:
        // The answer carries the worker's file in place of the application's.
        putName(setup, m_requested);
        if (result == TWRC_SUCCESS)
            m_fileName = m_requested;
        break;
    case MSG_GET:
        if (isKnown())
            putName(setup, m_fileName);
        else if (result == TWRC_SUCCESS)
            m_fileName = nameIn(setup);
        break;
    case MSG_RESET:
        // Back to the source's default file.
        if (result == TWRC_SUCCESS)
            m_fileName = nameIn(setup);
        break;
    default:
        break;
    }
}
