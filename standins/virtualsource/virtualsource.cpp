#include "virtualsource.h"

#include "answerreceiver.h"
#include "packet/packetregistry.h"
#include "packet/tripletpackets.h"
#include "platform/windowmessages.h"
#include "sourcenumber.h"
#include "utilities/componentlogger.h"
#include "utilities/silentlogging.h"

#include <log4cplus/loggingmacros.h>

#include <exception>

using quillmere::common::SharedPtr;
using quillmere::packet::PacketRegistry;
using quillmere::packet::TripletPacket;

namespace {

ZQN_COMPONENT_LOGGER("VirtualSource")

} // namespace

// The application that loaded the source decides about logging; one that
// configured none hears nothing of the source's lines either.
VirtualSource::VirtualSource()
{
    quillmere::logging::silenceUnconfiguredLogging();
}

VirtualSource &VirtualSource::instance()
{
    static VirtualSource source;
    return source;
}

TW_UINT16 VirtualSource::fail(TW_UINT16 condition)
{
    m_condition = condition;
    return TWRC_FAILURE;
}

TW_UINT16 VirtualSource::entry(pTW_IDENTITY origin, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF data)
{
    // A file transfer alone has no data: the page is the file.
    const bool fileTransfer = DG == DG_IMAGE && DAT == DAT_IMAGEFILEXFER;
    if (origin == nullptr || (data == nullptr && !fileTransfer))
        return fail(TWCC_BADVALUE);
    if (DG == DG_CONTROL && DAT == DAT_STATUS && MSG == MSG_GET)
        return status(*static_cast<TW_STATUS *>(data));
    // The condition tells of the last call only.
    m_condition.reset();
    if (DG == DG_CONTROL)
        return control(DAT, MSG, data);
    if (!m_relay)
        return fail(TWCC_SEQERROR);
    if (fileTransfer)
        return transferFile(MSG);
    return forward(DG, DAT, MSG, data);
}

TW_UINT16 VirtualSource::control(TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF data)
{
    if (DAT == DAT_IDENTITY)
        return identity(MSG, *static_cast<TW_IDENTITY *>(data));
    // The DSM's entry point is for sources that call back into it; this one
    // wakes the application with a window message (see notificationArrived).
    if (DAT == DAT_ENTRYPOINT)
        return MSG == MSG_SET ? TWRC_SUCCESS : fail(TWCC_BADPROTOCOL);
    if (!m_relay)
        return fail(TWCC_SEQERROR);
    switch (DAT) {
    case DAT_EVENT:
        return MSG == MSG_PROCESSEVENT ? processEvent(*static_cast<TW_EVENT *>(data)) : fail(TWCC_BADPROTOCOL);
    case DAT_USERINTERFACE:
        return userInterface(MSG, *static_cast<TW_USERINTERFACE *>(data));
    case DAT_SETUPFILEXFER:
        return setUpFile(MSG, *static_cast<TW_SETUPFILEXFER *>(data));
    default:
        return forward(DG_CONTROL, DAT, MSG, data);
    }
}

TW_UINT16 VirtualSource::identity(TW_UINT16 MSG, TW_IDENTITY &source)
{
    switch (MSG) {
    case MSG_GET: {
        if (!m_relay)
            return describe(source);
        const TW_UINT32 id = source.Id;
        source = m_identity;
        source.Id = id;
        return TWRC_SUCCESS;
    }
    case MSG_OPENDS:
    case MSG_CLOSEDS: {
        // The id is the host DSM's, which the client cannot know.
        const TW_UINT32 id = source.Id;
        const TW_UINT16 result = MSG == MSG_OPENDS ? open(source) : close(source);
        source.Id = id;
        return result;
    }
    default:
        return fail(TWCC_BADPROTOCOL);
    }
}

TW_UINT16 VirtualSource::describe(TW_IDENTITY &source)
{
    const std::optional<std::uint32_t> number = ownSourceNumber();
    if (!number)
        return fail(TWCC_NODS);
    std::optional<TW_IDENTITY> described;
    try {
        described = RelayConnection(*this).askIdentity(*number);
    } catch (const std::exception &error) {
        LOG4CPLUS_INFO(logger(), "No relay describes data source " << *number << ": " << error.what());
    }
    // A source that the relay does not offer is no usable source: the DSM lists it not.
    if (!described)
        return fail(TWCC_NODS);
    const TW_UINT32 id = source.Id;
    source = *described;
    source.Id = id;
    return TWRC_SUCCESS;
}

TW_UINT16 VirtualSource::open(TW_IDENTITY &source)
{
    if (m_relay)
        return fail(TWCC_SEQERROR);
    const std::optional<std::uint32_t> number = ownSourceNumber();
    if (!number)
        return fail(TWCC_NODS);
    try {
        RelayConnection::Events &events = *this;
        auto relay = std::make_unique<RelayConnection>(events);
        if (!relay->openTunnel(*number))
            return fail(TWCC_CHECKDEVICEONLINE);
        m_relay = std::move(relay);
        m_transferFile.emplace();
    } catch (const std::exception &error) {
        LOG4CPLUS_WARN(logger(), "Data source " << *number << " cannot be opened: " << error.what());
        return fail(TWCC_CHECKDEVICEONLINE);
    }
    const TW_UINT16 result = forward(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source);
    if (result != TWRC_SUCCESS) {
        keepRemoteCondition();
        endTunnel();
        return result;
    }
    m_identity = source;
    return TWRC_SUCCESS;
}

void VirtualSource::keepRemoteCondition()
{
    if (m_condition)
        return;
    TW_STATUS status{};
    if (forward(DG_CONTROL, DAT_STATUS, MSG_GET, &status) == TWRC_SUCCESS)
        m_condition = status.ConditionCode;
}

TW_UINT16 VirtualSource::close(TW_IDENTITY &source)
{
    if (!m_relay)
        return fail(TWCC_SEQERROR);
    if (!m_relay->hasEnded()) {
        const TW_UINT16 result = forward(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source);
        // A source that refuses stays open; one whose worker went meanwhile is closed all the same.
        if (result != TWRC_SUCCESS && !m_relay->hasEnded())
            return result;
    }
    endTunnel();
    m_condition.reset();
    return TWRC_SUCCESS;
}

void VirtualSource::endTunnel()
{
    m_relay->end();
    m_relay.reset();
    m_transferFile.reset();
    setEnabled(false, 0);
}

TW_UINT16 VirtualSource::userInterface(TW_UINT16 MSG, TW_USERINTERFACE &userInterface)
{
    if (MSG == MSG_DISABLEDS && m_relay->hasEnded()) {
        setEnabled(false, 0);
        return TWRC_SUCCESS;
    }
    const bool enabling = MSG == MSG_ENABLEDS || MSG == MSG_ENABLEDSUIONLY;
    // The worker may notify before it answers.
    if (enabling)
        setEnabled(true, userInterface.hParent);
    const TW_HANDLE window = userInterface.hParent;
    const TW_UINT16 result = forward(DG_CONTROL, DAT_USERINTERFACE, MSG, &userInterface);
    // The answer carries the worker's own window, which means nothing here.
    userInterface.hParent = window;
    const bool enabled = result == TWRC_SUCCESS || result == TWRC_CHECKSTATUS;
    if ((enabling && !enabled) || (MSG == MSG_DISABLEDS && result == TWRC_SUCCESS))
        setEnabled(false, 0);
    return result;
}

TW_UINT16 VirtualSource::setUpFile(TW_UINT16 MSG, TW_SETUPFILEXFER &setup)
{
    m_transferFile->beforeSetup(setup);
    const TW_UINT16 result = forward(DG_CONTROL, DAT_SETUPFILEXFER, MSG, &setup);
    if (!m_transferFile->afterSetup(MSG, result, setup))
        return fail(TWCC_FILEWRITEERROR);
    return result;
}

TW_UINT16 VirtualSource::transferFile(TW_UINT16 MSG)
{
    TW_SETUPFILEXFER setup{};
    // A source that cannot tell its file keeps the reason for DAT_STATUS.
    if (!m_transferFile->isKnown() && setUpFile(MSG_GET, setup) != TWRC_SUCCESS)
        return TWRC_FAILURE;
    const TW_UINT16 result = forward(DG_IMAGE, DAT_IMAGEFILEXFER, MSG, nullptr);
    m_transferFile->afterTransfer(result);
    return result;
}

TW_UINT16 VirtualSource::processEvent(TW_EVENT &event)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_enabled) {
        lock.unlock();
        return fail(TWCC_SEQERROR);
    }
    // The event itself is the host's and means nothing to the worker: every
    // event only carries a waiting notification to the application.
    if (m_notifications.empty()) {
        event.TWMessage = MSG_NULL;
        return TWRC_NOTDSEVENT;
    }
    event.TWMessage = m_notifications.front();
    m_notifications.pop_front();
    return TWRC_DSEVENT;
}

TW_UINT16 VirtualSource::status(TW_STATUS &status)
{
    if (!m_condition && m_relay && !m_relay->hasEnded()) {
        const TW_UINT16 result = forward(DG_CONTROL, DAT_STATUS, MSG_GET, &status);
        if (result == TWRC_SUCCESS || !m_condition)
            return result;
    }
    status = {m_condition.value_or(TWCC_SUCCESS), 0};
    m_condition.reset();
    return TWRC_SUCCESS;
}

TW_UINT16 VirtualSource::forward(TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF data)
{
    if (m_relay->hasEnded())
        return fail(TWCC_CHECKDEVICEONLINE);
    std::unique_ptr<quillmere::packet::BasePacket> created = PacketRegistry::create(DAT);
    if (!dynamic_cast<TripletPacket *>(created.get())) {
        LOG4CPLUS_WARN(logger(), "No triplet packet carries DAT 0x" << std::hex << DAT);
        return fail(TWCC_BADPROTOCOL);
    }
    SharedPtr<TripletPacket> request(static_cast<TripletPacket *>(created.release()));
    request->wrapRequest(DG, DAT, MSG, data, 0);
    const AnswerReceiver::Result answer = AnswerReceiver(*m_relay, m_transferFile->target()).exchange(request, data);
    if (!answer.returnCode)
        return fail(answer.condition);
    return *answer.returnCode;
}

void VirtualSource::setEnabled(bool enabled, TW_HANDLE window)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_enabled = enabled;
    m_window = enabled ? window : 0;
    m_notifications.clear();
}

void VirtualSource::notificationArrived(TW_UINT16 MSG)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    announceLocked(MSG);
}

void VirtualSource::connectionEnded()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_enabled)
        announceLocked(MSG_CLOSEDSREQ);
}

// Posted to the application's window, not called through the DSM: the DSM
// holds its lock while the application's thread waits here for an answer, so
// a callback from the reader thread could wait for that thread for ever.
void VirtualSource::announceLocked(TW_UINT16 MSG)
{
    m_notifications.push_back(MSG);
    if (m_window != 0)
        PostMessageW(m_window, WM_NULL, 0, 0);
}
