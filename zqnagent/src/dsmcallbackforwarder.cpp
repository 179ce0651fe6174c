/*
 * Turns the data source's notifications into packets for the forwarder queue. passToSource lets an
 * enabled source look at its events and passes a notification it reports to forwardDsmCallback,
 * which wraps it as a triplet without data under the current connection ids.
 */
#include "helpers/dsmcallbackforwarder.h"

#include "appcontext/appcontextdatasourceworker.h"
#include "helpers/dsmwrapper.h"
#include "packet/tripletpacketdatnull.h"
#include "utilities/componentlogger.h"
#include "utilities/loglevels.h"
#include "zqntwaintunnel/syncedpacketqueue.h"

#include <log4cplus/loggingmacros.h>

using quillmere::common::SyncedPacketQueue;
using quillmere::packet::TripletPacketDatNull;
using quillmere::zqnscan::AppContextDataSourceWorker;

namespace {

ZQN_COMPONENT_LOGGER("DSM Log")

// The notification's name; null for a message that is none.
const char *notificationName(TW_UINT16 message)
{
    switch (message) {
    case MSG_XFERREADY:
        return "MSG_XFERREADY";
    case MSG_CLOSEDSREQ:
        return "MSG_CLOSEDSREQ";
    case MSG_CLOSEDSOK:
        return "MSG_CLOSEDSOK";
    case MSG_DEVICEEVENT:
        return "MSG_DEVICEEVENT";
    default:
        return nullptr;
    }
}

} // namespace

DsmCallbackForwarder::DsmCallbackForwarder(DsmWrapper &dsm, SyncedPacketQueue &forwarderQueue)
    : m_dsm(dsm)
    , m_forwarderQueue(forwarderQueue)
{}

bool DsmCallbackForwarder::passToSource(const MSG &)
{
    // Without the pass-through the source is not asked, and the message is dispatched as usual.
    if (!m_dsm.passesMessagesToSource())
        return false;
    TW_UINT16 notification = MSG_NULL;
    const TW_UINT16 result = m_dsm.processEvent(notification);
    // The notification is looked at before the result and apart from it, so one reported along
    // with any return code is still forwarded.
    if (const char *name = notificationName(notification)) {
        LOG4CPLUS_TRACE(logger(), "got " << name << ' ');
        forwardDsmCallback(notification);
    }
    // Any other code, a failure included, counts as the source's message, and the loop then does
    // not dispatch it.
    return result != TWRC_NOTDSEVENT;
}

void DsmCallbackForwarder::forwardDsmCallback(TW_UINT16 message)
{
    const char *name = notificationName(message);
    // The name serves the log line alone: a message without one is logged as "unknown" and
    // forwarded all the same.
    LOG4CPLUS_DEBUG(logger(), "DSM Callback received. " << (name != nullptr ? name : "unknown"));
    const auto state = AppContextDataSourceWorker::instance().getConnectionState();
    auto callback = std::make_shared<TripletPacketDatNull>();
    callback->wrapRequest(DG_CONTROL, DAT_NULL, message, nullptr, state.tunnelConnectionId);
    callback->setRemoteConnectionID(state.remoteConnectionId);
    SyncedPacketQueue::PacketPtr packet = std::move(callback);
    m_forwarderQueue.pushForConnection(packet, state.tunnelConnectionId);
    quillmere::logging::logPkdbg(logger(), "Forwarded DSM Callback.");
}
