#pragma once

#include "capabilities.h"
#include "pageimage.h"
#include "scannersettings.h"
#include "twain/twaintypes.h"

#include <deque>
#include <optional>
#include <string>

// The test scanner data source: TWAIN's states 3 (closed) to 7 (transferring),
// each call checked against them as a real source checks it. Its pages are
// PageImage's patterns; its behaviour and faults come from ScannerSettings.
class TestScanner
{
public:
    static TestScanner &instance();

    TW_UINT16 entry(pTW_IDENTITY origin, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF data);
    // Answers TWRC_FAILURE, keeping the condition for DAT_STATUS.
    TW_UINT16 fail(TW_UINT16 condition);

private:
    TW_UINT16 dispatch(pTW_IDENTITY origin, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF data);
    // One line "DG/DAT/MSG result" in the settings' call log, DAT and MSG in hexadecimal.
    void logCall(TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_UINT16 result) const;
    // The call never returns: it dispatches the thread's messages for ever,
    // after the line "DG/DAT/MSG hangs" in the call log.
    [[noreturn]] void hang(TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG) const;
    void appendToCallLog(const std::string &line) const;
    TW_UINT16 control(pTW_IDENTITY origin, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF data);
    TW_UINT16 image(TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF data);
    TW_UINT16 identity(const TW_IDENTITY &origin, TW_UINT16 MSG, TW_IDENTITY &source);
    TW_UINT16 userInterface(TW_UINT16 MSG);
    TW_UINT16 processEvent(TW_EVENT &event);
    TW_UINT16 pendingTransfers(TW_UINT16 MSG, TW_PENDINGXFERS &pending);
    TW_UINT16 status(TW_STATUS &status);
    TW_UINT16 capability(TW_UINT16 MSG, TW_CAPABILITY &capability);
    TW_UINT16 imageLayout(TW_IMAGELAYOUT &layout);
    TW_UINT16 setupMemoryTransfer(TW_SETUPMEMXFER &setup);
    TW_UINT16 nativeTransfer(TW_HANDLE &image);
    TW_UINT16 memoryTransfer(TW_IMAGEMEMXFER &strip);
    TW_SETUPFILEXFER defaultFile() const;
    TW_UINT16 setupFileTransfer(TW_UINT16 MSG, TW_SETUPFILEXFER &setup);
    TW_UINT16 fileTransfer();

    TW_IDENTITY ownIdentity() const;
    PageImage currentPage() const;
    bool transferAllowed(TW_UINT16 mechanism) const;
    void endPage();
    // Tells the application through the DSM; the message waits here until the
    // application hands an event to MSG_PROCESSEVENT.
    void notify(TW_UINT16 message);

    int m_state = 3;
    ScannerSettings m_settings;
    std::optional<Capabilities> m_capabilities;
    TW_IDENTITY m_application{};
    TW_IDENTITY m_identity{};
    DSMENTRYPROC m_dsmEntry = nullptr;
    TW_UINT16 m_condition = TWCC_SUCCESS;
    std::deque<TW_UINT16> m_notifications;
    int m_page = 0;
    int m_pagesLeft = 0;
    int m_rowsSent = 0;
    // The file of the next file transfer: the default until the application sets one.
    TW_SETUPFILEXFER m_file{};
};
