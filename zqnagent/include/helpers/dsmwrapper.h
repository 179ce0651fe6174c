#pragma once

#include "utilities/dsmbase.h"

#include <atomic>
#include <chrono>
#include <optional>

// The worker's one way to the client's TWAIN DSM. Besides what DSMBase does, it
// follows the data source through the host's triplets, so that the worker's end
// can undo what the host left open: a source still enabled or open when the
// worker ends would keep the DSM from closing.
class DsmWrapper : public DSMBase
{
public:
    // Loads "twain_32.dll" and opens the DSM with the worker's window as its
    // parent; false, after a FATAL line, when either fails.
    bool start(HWND window);
    // A triplet of the host on the local DSM, with the worker's identity as the
    // origin: the DSM's return code. A successful MSG_OPENDS takes the identity
    // the DSM filled in (`data`) as the open source.
    TW_UINT16 callTriplet(pTW_IDENTITY destination, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF data);
    // Ends the transfers, disables and closes the source that is still open,
    // then closes the DSM. The library stays loaded: a data source may still run
    // code of its own until the process ends.
    void close();

    // Gives `identity` the Id under which the local DSM lists the source of the
    // same product name (any case; of two, the last listed). True once the list
    // has been walked, which happens once; false while the DSM is not open.
    bool patchCurrentId(TW_IDENTITY &identity);

    // While set, every window message goes to the enabled source first.
    bool passesMessagesToSource() const { return m_passThrough; }
    void setMessagePassThrough(bool on) { m_passThrough = on; }
    // A window message for the source (its address has no room in TW_EVENT):
    // the DSM's return code; `notification` gets what the source asks of its
    // application, MSG_NULL for nothing.
    TW_UINT16 processEvent(TW_UINT16 &notification);

    // How long the call of the DSM (and of its source) under way has lasted;
    // none between calls. Any thread may ask.
    std::optional<std::chrono::steady_clock::duration> timeInCall() const;

protected:
    // The worker lists no sources.
    void onDataSourceIdentity(TW_IDENTITY) override {}

private:
    // Shows the call under way to timeInCall while it lives; calls within it
    // belong to it.
    class CallUnderWay
    {
    public:
        explicit CallUnderWay(DsmWrapper &dsm);
        ~CallUnderWay();
        CallUnderWay(const CallUnderWay &) = delete;
        CallUnderWay &operator=(const CallUnderWay &) = delete;

    private:
        DsmWrapper &m_dsm;
    };

    void followSource(TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF data);
    void endPendingTransfers();
    // One step of the walk through the DSM's sources; false at its end.
    bool patchFromListed(TW_UINT16 MSG, TW_IDENTITY &identity);

    bool m_identityPatched = false;
    bool m_passThrough = false;
    // Main thread only.
    int m_callDepth = 0;
    // The steady clock's count at the start of the call under way; 0 between calls.
    std::atomic<std::chrono::steady_clock::rep> m_callStart{0};
};
