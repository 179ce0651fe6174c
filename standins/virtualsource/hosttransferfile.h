#pragma once

#include "twain/twaintypes.h"

#include <string>

// Where a file transfer's page lands on the host. The worker has the client's
// source write to a file of its own and answers DAT_SETUPFILEXFER with that
// name, which means nothing here: the application goes on seeing the name it
// set, and the page lands there. An application that set none finds the page
// where the client's source says that it writes.
class HostTransferFile
{
public:
    // Before and after a DAT_SETUPFILEXFER goes through the tunnel.
    void beforeSetup(TW_UINT16 MSG, const TW_SETUPFILEXFER &setup);
    void afterSetup(TW_UINT16 MSG, TW_UINT16 result, TW_SETUPFILEXFER &setup);

    bool isKnown() const { return !m_fileName.empty(); }
    const std::string &fileName() const { return m_fileName; }

private:
    std::string m_requested;
    std::string m_fileName;
};
