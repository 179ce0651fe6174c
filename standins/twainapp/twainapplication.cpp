/*
 * Runs one complete TWAIN session against the DSM and prints what each step answered. run() climbs
 * through the states by loading the DSM, opening it, opening a source, setting capabilities and
 * enabling, then waits in a message loop for the source's notification. Four flags record how far
 * the session got, and closeInOrder() walks them back in reverse, so a session that stops halfway
 * is still closed. The application's identity and the source's are filled in by the DSM on opening
 * and address every later call, so they must not be replaced in between.
 */
#include "twainapplication.h"

#include "pagetransfer.h"

#include "capabilitycontainers.h"

#include "support/twainsandbox.h"

#include "platform/globalmemory.h"
#include "platform/module.h"
#include "platform/systemfolders.h"
#include "platform/windowmessages.h"

#include <QString>

#include <ios>

namespace {

QString windowsDirectory()
{
    WCHAR folder[260] = {};
    const UINT length = GetWindowsDirectoryW(folder, 260);
    // A result of 260 or more is the length the buffer would have needed, not that of a path
    // written to it; it gives an empty string, as does 0 for failure.
    return QString::fromUtf16(folder, length < 260 ? static_cast<int>(length) : 0);
}

const char *notificationName(TW_UINT16 message)
{
    switch (message) {
    case MSG_XFERREADY:
        return "XFERREADY";
    case MSG_CLOSEDSREQ:
        return "CLOSEDSREQ";
    case MSG_CLOSEDSOK:
        return "CLOSEDSOK";
    default:
        return "DEVICEEVENT";
    }
}

} // namespace

TwainApplication::TwainApplication(std::ostream &out)
    : m_out(out)
    , m_identity(applicationIdentity("ZQN console application"))
{}

TwainApplication::~TwainApplication()
{
    // The DSM was given this window as parent, so it is destroyed after run() has closed the
    // session. A run that found no DSM also leaves a window to destroy here.
    if (m_window != 0)
        DestroyWindow(m_window);
    if (m_dsm != nullptr)
        FreeLibrary(m_dsm);
}

int TwainApplication::run(const std::string &sourceName, const std::optional<Transfer> &transfer)
{
    m_window = createApplicationWindow();
    if (!loadDsm())
        return 1;
    // The window goes by address, as the DSM reads a handle through the pointer. The DSM also
    // writes the application's id into m_identity, which later calls need.
    m_dsmOpen = call("OPENDSM", false, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &m_window) == TWRC_SUCCESS;
    bool ended = false;
    if (m_dsmOpen && openSource(sourceName)) {
        if (transfer)
            setCapability("SET", ICAP_XFERMECH, TWON_ONEVALUE,
                          capabilitycontainers::oneValue(TWTY_UINT16, transfer->mechanism));
        else
            negotiate();
        if (enable()) {
            const TW_UINT16 notification = waitForNotification();
            m_transferReady = notification == MSG_XFERREADY;
            // A source that asks to be closed has also ended the session properly; only a loop
            // that stopped without a notification counts as failure.
            ended = notification != MSG_NULL;
            if (m_transferReady && transfer)
                ended = transferPages(*transfer);
        }
    }
    // Called before the results are combined, so the session is closed even when it did not reach
    // its end.
    const bool closed = closeInOrder();
    return ended && closed ? 0 : 1;
}

bool TwainApplication::loadDsm()
{
    const QString path = windowsDirectory() + "/twain_32.dll";
    // `path` is a named variable because the pointer from utf16() must stay valid during the call.
    m_dsm = LoadLibraryW(reinterpret_cast<LPCWSTR>(path.utf16()));
    if (m_dsm != nullptr)
        m_entry = reinterpret_cast<DSMENTRYPROC>(GetProcAddress(m_dsm, "DSM_Entry"));
    if (m_entry == nullptr)
        m_out << "no DSM in " << path.toStdString() << std::endl;
    return m_entry != nullptr;
}

TW_UINT16 TwainApplication::call(const char *label, bool toSource, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                                 TW_MEMREF data)
{
    // A null destination addresses the DSM itself.
    const pTW_IDENTITY destination = toSource ? &m_source : nullptr;
    const TW_UINT16 result = m_entry(&m_identity, destination, DG, DAT, MSG, data);
    TW_STATUS status{};
    // Asked at once and of the same destination, since the DSM and the source each keep their own
    // condition and a later call could change it. It goes through m_entry directly, as call()
    // would ask for the status of the status. A successful open prints as "OPENDS 1/0x3/0x401 rc=0
    // cc=0".
    m_entry(&m_identity, destination, DG_CONTROL, DAT_STATUS, MSG_GET, &status);
    m_out << label << ' ' << DG << std::hex << "/0x" << DAT << "/0x" << MSG << std::dec << " rc=" << result
          << " cc=" << status.ConditionCode << std::endl;
    return result;
}

bool TwainApplication::openSource(const std::string &sourceName)
{
    bool found = false;
    TW_IDENTITY identity{};
    // Runs to the end of the list even after a match, so that all sources are printed; of several
    // with the same name the first is kept. Two sources take three calls, the last answering
    // something other than TWRC_SUCCESS.
    for (TW_UINT16 MSG = MSG_GETFIRST; call("LIST", false, DG_CONTROL, DAT_IDENTITY, MSG, &identity) == TWRC_SUCCESS;
         MSG = MSG_GETNEXT) {
        m_out << "source " << identity.Id << ": " << productName(identity) << std::endl;
        if (!found && productName(identity) == sourceName) {
            m_source = identity;
            found = true;
        }
        identity = {};
    }
    if (!found) {
        m_out << "no source named " << sourceName << std::endl;
        return false;
    }
    // The copied identity carries the id from the list, so the DSM finds the source by id and not
    // by name.
    m_sourceOpen = call("OPENDS", false, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &m_source) == TWRC_SUCCESS;
    if (m_sourceOpen)
        m_out << "opened " << m_source.Id << ": " << productName(m_source) << std::endl;
    return m_sourceOpen;
}

// A container of every kind comes back, and goes out: an array, an
// enumeration, a range and one values; a one value, an enumeration and the
// range that came back are set.
void TwainApplication::negotiate()
{
    getCapability("GET", MSG_GET, CAP_SUPPORTEDCAPS);
    getCapability("GET", MSG_GET, ICAP_PIXELTYPE);
    getCapability("GETCURRENT", MSG_GETCURRENT, CAP_XFERCOUNT);
    getCapability("QUERYSUPPORT", MSG_QUERYSUPPORT, ICAP_PIXELTYPE);
    setCapability("SET", ICAP_PIXELTYPE, TWON_ONEVALUE, capabilitycontainers::oneValue(TWTY_UINT16, TWPT_GRAY));
    setCapability("SET", ICAP_XFERMECH, TWON_ENUMERATION,
                  capabilitycontainers::enumeration(TWTY_UINT16, {TWSX_NATIVE}, 0));
    // Not fetched with getCapability(), which would free the container: this one is handed on to
    // setCapability(), which frees it, so it must not be used or freed again afterwards.
    TW_CAPABILITY resolution{ICAP_XRESOLUTION, TWON_DONTCARE16, 0};
    call("GET", true, DG_CONTROL, DAT_CAPABILITY, MSG_GET, &resolution);
    m_out << "capability 0x" << std::hex << resolution.Cap << std::dec << ": "
          << capabilitycontainers::describe(resolution) << std::endl;
    if (resolution.hContainer != 0)
        setCapability("SET", ICAP_XRESOLUTION, resolution.ConType, resolution.hContainer);
    // Read back last, to show whether the source took the pixel type set above.
    getCapability("GETCURRENT", MSG_GETCURRENT, ICAP_PIXELTYPE);
}

void TwainApplication::getCapability(const char *label, TW_UINT16 MSG, TW_UINT16 cap)
{
    TW_CAPABILITY capability{cap, TWON_DONTCARE16, 0};
    call(label, true, DG_CONTROL, DAT_CAPABILITY, MSG, &capability);
    m_out << "capability 0x" << std::hex << cap << std::dec << ": " << capabilitycontainers::describe(capability)
          << std::endl;
    // The source allocated the container, but the application that asked for it has to free it. A
    // handle of 0 means none came back.
    if (capability.hContainer != 0)
        GlobalFree(capability.hContainer);
}

void TwainApplication::setCapability(const char *label, TW_UINT16 cap, TW_UINT16 conType, TW_HANDLE container)
{
    TW_CAPABILITY capability{cap, conType, container};
    call(label, true, DG_CONTROL, DAT_CAPABILITY, MSG_SET, &capability);
    GlobalFree(container);
}

bool TwainApplication::transferPages(const Transfer &transfer)
{
    PageTransfer pages([this](const char *label, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                              TW_MEMREF data) { return call(label, true, DG, DAT, MSG, data); },
                       transfer.mechanism, transfer.folder, m_out);
    // If ENDXFER fails, run() leaves this value alone; the 1 then keeps m_transferReady set, and
    // closeInOrder() still sends the reset.
    TW_UINT16 pending = 1;
    const bool done = pages.run(pending);
    // With no page left the source went back to state 5 by itself.
    m_transferReady = pending != 0;
    return done;
}

bool TwainApplication::enable()
{
    TW_USERINTERFACE userInterface{0, 0, m_window};
    m_enabled = call("ENABLEDS", true, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &userInterface) == TWRC_SUCCESS;
    return m_enabled;
}

TW_UINT16 TwainApplication::waitForNotification()
{
    MSG message;
    while (GetMessageW(&message, 0, 0, 0) > 0) {
        TW_EVENT event{0, MSG_NULL};
        // Calls m_entry directly, so that the messages of the loop are not printed as triplets.
        const TW_UINT16 result = m_entry(&m_identity, &m_source, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event);
        if (result == TWRC_DSEVENT && event.TWMessage != MSG_NULL) {
            m_out << "notification " << notificationName(event.TWMessage) << std::endl;
            // Other notifications are printed and the loop goes on, because they neither offer a
            // page nor ask for the source to be closed.
            if (event.TWMessage == MSG_XFERREADY || event.TWMessage == MSG_CLOSEDSREQ)
                return event.TWMessage;
        } else if (result != TWRC_DSEVENT) {
            // Only messages the source did not claim are dispatched; one claimed without a
            // notification is dropped here.
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    // Reached when GetMessageW reports WM_QUIT or an error; run() then returns 1.
    return MSG_NULL;
}

bool TwainApplication::closeInOrder()
{
    bool closed = true;
    // Skips a state that was never reached without counting it as a failure. A flag is cleared
    // only when its step succeeds, and later steps are tried regardless. If DISABLEDS fails, for
    // example, the DSM refuses CLOSEDS because the source is still above state 4, then CLOSEDSM
    // because a source is open, and the result is false.
    const auto step = [&](bool &reached, const char *label, bool toSource, TW_UINT16 DAT, TW_UINT16 MSG,
                          TW_MEMREF data) {
        if (!reached)
            return;
        reached = call(label, toSource, DG_CONTROL, DAT, MSG, data) != TWRC_SUCCESS;
        closed = closed && !reached;
    };
    TW_PENDINGXFERS pending{};
    TW_USERINTERFACE userInterface{0, 0, m_window};
    step(m_transferReady, "RESET", true, DAT_PENDINGXFERS, MSG_RESET, &pending);
    step(m_enabled, "DISABLEDS", true, DAT_USERINTERFACE, MSG_DISABLEDS, &userInterface);
    // Goes to the DSM with the source as data, so the status asked after it does not address a
    // source that has just been closed.
    step(m_sourceOpen, "CLOSEDS", false, DAT_IDENTITY, MSG_CLOSEDS, &m_source);
    step(m_dsmOpen, "CLOSEDSM", false, DAT_PARENT, MSG_CLOSEDSM, &m_window);
    return closed;
}
