#pragma once

#include "platform/windowstypes.h"
#include "twain/twaintypes.h"

#include <optional>
#include <ostream>
#include <string>

// A console TWAIN application as any outside program is one: it loads the DSM
// from the Windows directory, lists the sources, opens one by its product name,
// gets and sets capabilities with a container of every kind, enables the source
// without its user interface, runs its message loop until the source says
// MSG_XFERREADY or MSG_CLOSEDSREQ, and closes in order. Each triplet is printed
// with its return code and the condition code that DAT_STATUS gives after it:
// "<label> <DG>/0x<DAT>/0x<MSG> rc=<TWRC> cc=<TWCC>".
// Asked to transfer, it sets the mechanism alone instead of negotiating, takes
// every page at the transfer-ready and saves it (PageTransfer).
class TwainApplication
{
public:
    struct Transfer
    {
        TW_UINT16 mechanism;
        std::string folder;
    };

    explicit TwainApplication(std::ostream &out);
    ~TwainApplication();
    TwainApplication(const TwainApplication &) = delete;
    TwainApplication &operator=(const TwainApplication &) = delete;

    // 0 when the session ran to its end and closed in order, else 1.
    int run(const std::string &sourceName, const std::optional<Transfer> &transfer = std::nullopt);

private:
    bool loadDsm();
    // One triplet to the source (`toSource`) or to the DSM, printed with its status.
    TW_UINT16 call(const char *label, bool toSource, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF data);
    bool openSource(const std::string &sourceName);
    void negotiate();
    void getCapability(const char *label, TW_UINT16 MSG, TW_UINT16 cap);
    // Sets the container, which the application frees after the call.
    void setCapability(const char *label, TW_UINT16 cap, TW_UINT16 conType, TW_HANDLE container);
    bool enable();
    // Every page of the transfer-ready; false when one failed.
    bool transferPages(const Transfer &transfer);
    // The notification that ended the loop: MSG_XFERREADY, MSG_CLOSEDSREQ, or MSG_NULL.
    TW_UINT16 waitForNotification();
    // Ends every state the session reached, the last first; false when a step fails.
    bool closeInOrder();

    std::ostream &m_out;
    HMODULE m_dsm = nullptr;
    DSMENTRYPROC m_entry = nullptr;
    HWND m_window = 0;
    TW_IDENTITY m_identity;
    TW_IDENTITY m_source{};
    bool m_dsmOpen = false;
    bool m_sourceOpen = false;
    bool m_enabled = false;
    bool m_transferReady = false;
};
