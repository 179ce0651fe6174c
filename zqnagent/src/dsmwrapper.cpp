/*
 * Makes the calls into the DSM and follows the data source's state by their results. start opens
 * the DSM, callTriplet passes a request on and lets followSource record what it changed, and close
 * undoes whatever that state says is still open. Each call made through callTriplet is timed by a
 * CallUnderWay, so that timeInCall can tell how long the current one has lasted.
 */
#include "helpers/dsmwrapper.h"

#include "utilities/componentlogger.h"

#include <log4cplus/loggingmacros.h>

#include <QByteArray>

#include <algorithm>

namespace {

ZQN_COMPONENT_LOGGER("initialization")
ZQN_COMPONENT_LOGGER_AS(wrapperLogger, "DSMWrapper")

// DSMBase's states of an open DSM, and of an open and of an enabled data source.
constexpr int DsmOpen = 2;
constexpr int SourceOpen = 3;
constexpr int SourceEnabled = 4;

} // namespace

bool DsmWrapper::start(HWND window)
{
    if (!loadDSM(QStringLiteral("twain_32.dll"))) {
        LOG4CPLUS_FATAL(logger(), "Could not init DSM");
        return false;
    }
    // The parent window comes first, as opening a DSM takes its handle.
    setParentWindow(window);
    if (!openDSM()) {
        LOG4CPLUS_FATAL(logger(), "Could not connect to dsm");
        return false;
    }
    return true;
}

TW_UINT16 DsmWrapper::callTriplet(pTW_IDENTITY destination, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF data)
{
    const CallUnderWay call(*this);
    // A local copy, so that whatever the DSM writes to the origin does not change the kept
    // identity.
    TW_IDENTITY origin = applicationIdentity();
    const TW_UINT16 result = callDSM(&origin, destination, DG, DAT, MSG, data);
    // TWRC_CHECKSTATUS also counts as done: a source enabled with that code must be disabled again
    // on close. Failed calls leave the state as it was.
    if (DG == DG_CONTROL && (result == TWRC_SUCCESS || result == TWRC_CHECKSTATUS))
        followSource(DAT, MSG, data);
    return result;
}

void DsmWrapper::followSource(TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF data)
{
    if (DAT == DAT_IDENTITY && MSG == MSG_OPENDS) {
        // For an open, `data` must point to the identity of the source; close and
        // endPendingTransfers rely on what is stored here.
        setDataSourceIdentity(*static_cast<const TW_IDENTITY *>(data));
        setState(SourceOpen);
    } else if (DAT == DAT_IDENTITY && MSG == MSG_CLOSEDS) {
        setState(DsmOpen);
    } else if (DAT == DAT_USERINTERFACE && (MSG == MSG_ENABLEDS || MSG == MSG_ENABLEDSUIONLY)) {
        setState(SourceEnabled);
    } else if (DAT == DAT_USERINTERFACE && MSG == MSG_DISABLEDS) {
        setState(SourceOpen);
    }
}

void DsmWrapper::close()
{
    // Makes the whole shutdown one timed call: the callTriplet calls inside raise the depth from 1
    // to 2 and do not restart the clock.
    const CallUnderWay call(*this);
    // Undone from the top down: state 4 goes through every step, state 3 starts at closeDS, and
    // state 2 just closes the DSM.
    if (state() >= SourceEnabled) {
        endPendingTransfers();
        disableDS();
    }
    if (state() >= SourceOpen)
        closeDS();
    closeDSM();
}

// A source that is transferring refuses to be disabled: the transfer under way
// ends first (MSG_ENDXFER, in states 6 and 7), then those still pending
// (MSG_RESET, in state 6). In any other state the source refuses both calls,
// which changes nothing.
void DsmWrapper::endPendingTransfers()
{
    TW_IDENTITY source = dataSourceIdentity();
    for (const TW_UINT16 message : {MSG_ENDXFER, MSG_RESET}) {
        TW_PENDINGXFERS pending{};
        callTriplet(&source, DG_CONTROL, DAT_PENDINGXFERS, message, &pending);
    }
}

bool DsmWrapper::patchCurrentId(TW_IDENTITY &identity)
{
    // The list is walked once. Until the DSM is open the call fails without setting the flag, so
    // that a later one can try again.
    if (m_identityPatched)
        return true;
    if (state() < DsmOpen) {
        LOG4CPLUS_ERROR(wrapperLogger(), "DSM not loaded, load DSM first!");
        return false;
    }
    // A failed first entry does not end the walk; a failed later one does.
    patchFromListed(MSG_GETFIRST, identity);
    // An empty list has set the flag already, and the walk is skipped.
    if (!m_identityPatched)
        while (patchFromListed(MSG_GETNEXT, identity)) {
        }
    m_identityPatched = true;
    return true;
}

// True means that the walk may go on, not that the name matched. As a match does not end the walk,
// the last of several sources with the same name gives the Id.
bool DsmWrapper::patchFromListed(TW_UINT16 MSG, TW_IDENTITY &identity)
{
    TW_IDENTITY listed{};
    const TW_UINT16 result = callTriplet(nullptr, DG_CONTROL, DAT_IDENTITY, MSG, &listed);
    if (result == TWRC_ENDOFLIST) {
        m_identityPatched = true;
        return false;
    }
    if (result != TWRC_SUCCESS) {
        LOG4CPLUS_ERROR(wrapperLogger(), "Failed to get the data source info!");
        return false;
    }
    const auto name = [](const TW_IDENTITY &source) {
        // The length is bounded by the field's size, since a name that fills it may lack the final
        // zero.
        return QByteArray(source.ProductName, static_cast<int>(qstrnlen(source.ProductName, sizeof(TW_STR32))));
    };
    if (name(listed).compare(name(identity), Qt::CaseInsensitive) == 0) {
        LOG4CPLUS_INFO(wrapperLogger(), "Found datasource. Current id patched OK.");
        identity.Id = listed.Id;
    }
    return true;
}

TW_UINT16 DsmWrapper::processEvent(TW_UINT16 &notification)
{
    TW_EVENT event{0, MSG_NULL};
    TW_IDENTITY source = dataSourceIdentity();
    const TW_UINT16 result = callTriplet(&source, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event);
    // Handed back whatever the result; it stays MSG_NULL when the source reported nothing.
    notification = event.TWMessage;
    return result;
}

std::optional<std::chrono::steady_clock::duration> DsmWrapper::timeInCall() const
{
    // Loaded once, so that a call ending meanwhile cannot turn the start into 0 between the check
    // and the subtraction.
    const std::chrono::steady_clock::rep start = m_callStart.load();
    if (start == 0)
        return std::nullopt;
    return std::chrono::steady_clock::now().time_since_epoch() - std::chrono::steady_clock::duration(start);
}

DsmWrapper::CallUnderWay::CallUnderWay(DsmWrapper &dsm)
    : m_dsm(dsm)
{
    // The outermost call alone sets the start. It is at least 1, because timeInCall reads 0 as "no
    // call under way".
    if (m_dsm.m_callDepth++ == 0)
        m_dsm.m_callStart =
            std::max<std::chrono::steady_clock::rep>(1, std::chrono::steady_clock::now().time_since_epoch().count());
}

DsmWrapper::CallUnderWay::~CallUnderWay()
{
    if (--m_dsm.m_callDepth == 0)
        m_dsm.m_callStart = 0;
}
