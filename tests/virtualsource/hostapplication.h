#pragma once

#include "support/twainsandbox.h"
#include "twain/twaintypes.h"

#include <string>
#include <vector>

// A TWAIN application in the test's own process, on the stand-in DSM of the
// host's Windows directory: it calls one triplet at a time, as a test asks, and
// runs its message loop for a bounded time.
class HostApplication
{
public:
    HostApplication();
    ~HostApplication();
    HostApplication(const HostApplication &) = delete;
    HostApplication &operator=(const HostApplication &) = delete;

    // The product names of the sources the DSM lists.
    std::vector<std::string> sourceNames();
    // Opens the listed source of this product name; its return code.
    TW_UINT16 open(const std::string &productName);
    TW_UINT16 toSource(TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF data);
    TW_UINT16 toDsm(TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF data);
    // The condition code of the source, or of the DSM when `ofSource` is false.
    TW_UINT16 condition(bool ofSource = true);
    TW_UINT16 enable(TW_USERINTERFACE &userInterface);
    TW_UINT16 disable();
    TW_UINT16 close();
    // Hands each message of the loop to the source until it tells of a
    // notification; MSG_NULL when none comes in time.
    TW_UINT16 waitForNotification(int timeoutMs = 20000);

    HWND window() const { return m_window; }
    const TW_IDENTITY &source() const { return m_source; }

private:
    LoadedDsm m_dsm;
    HWND m_window;
    TW_IDENTITY m_identity;
    TW_IDENTITY m_source{};
    bool m_dsmOpen = false;
};
