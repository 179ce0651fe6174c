#pragma once

#include "hosttransferfile.h"
#include "relayconnection.h"
#include "twain/twaintypes.h"

#include <deque>
#include <memory>
#include <mutex>
#include <optional>

// A virtual data source: the TWAIN data source on the host through which an
// application reaches one of the client's data sources. Its copy's file name
// gives the relay's local id of that source. Closed, it asks the relay for the
// source's identity; opened, it holds a tunnel connection to the client's
// worker, forwards every triplet that a triplet packet carries and restores
// the answer into the application's structure. The worker's notifications wait
// here for the application's loop, which a window message wakes.
//
// A connection that ends while the source is open fails every call that needs
// the worker (TWCC_CHECKDEVICEONLINE) and asks an enabled source's application
// to close it (MSG_CLOSEDSREQ); disabling and closing then succeed, since
// nothing remains on the other side to undo.
class VirtualSource : private RelayConnection::Events
{
public:
    static VirtualSource &instance();

    TW_UINT16 entry(pTW_IDENTITY origin, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF data);
    // Answers TWRC_FAILURE, keeping the condition for DAT_STATUS.
    TW_UINT16 fail(TW_UINT16 condition);

private:
    VirtualSource();

    TW_UINT16 control(TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF data);
    TW_UINT16 identity(TW_UINT16 MSG, TW_IDENTITY &source);
    // MSG_GET of a closed source: the relay's identity of the client's source.
    TW_UINT16 describe(TW_IDENTITY &source);
    TW_UINT16 open(TW_IDENTITY &source);
    TW_UINT16 close(TW_IDENTITY &source);
    TW_UINT16 userInterface(TW_UINT16 MSG, TW_USERINTERFACE &userInterface);
    TW_UINT16 setUpFile(TW_UINT16 MSG, TW_SETUPFILEXFER &setup);
    // A file transfer needs to know where its page lands: unless the
    // application set up a file, the source is asked where it writes, and the
    // page lands in a file of the host's own of that base name.
    TW_UINT16 transferFile(TW_UINT16 MSG);
    TW_UINT16 processEvent(TW_EVENT &event);
    TW_UINT16 status(TW_STATUS &status);
    // One triplet through the tunnel; its answer, of one part or several,
    // restored into `data`.
    TW_UINT16 forward(TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF data);
    // Keeps a failed open's reason, which the DSM asks for once the tunnel is gone.
    void keepRemoteCondition();
    void endTunnel();
    // Enabling and disabling both drop what an earlier enabling left waiting.
    void setEnabled(bool enabled, TW_HANDLE window);

    void notificationArrived(TW_UINT16 MSG) override;
    void connectionEnded() override;
    // Under m_mutex.
    void announceLocked(TW_UINT16 MSG);

    TW_IDENTITY m_identity{};
    std::optional<TW_UINT16> m_condition;
    // Where file transfers land while the source is open.
    std::optional<HostTransferFile> m_transferFile;
    // Shared with the reader thread of the tunnel.
    std::mutex m_mutex;
    bool m_enabled = false;
    TW_HANDLE m_window = 0;
    std::deque<TW_UINT16> m_notifications;
    // Last, so that it goes first: its reader thread reports here until it is stopped.
    std::unique_ptr<RelayConnection> m_relay;
};
