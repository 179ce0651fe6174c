#include "helpers/triplethandler.h"

#include "appcontext/appcontextdatasourceworker.h"
#include "helpers/dsmwrapper.h"
#include "packet/productnameprefix.h"
#include "packet/tripletpacket.h"
#include "utilities/baseexception.h"
#include "utilities/componentlogger.h"
#include "utilities/loglevels.h"
#include "zqntwaintunnel/syncedpacketqueue.h"

#include <log4cplus/loggingmacros.h>

#include <chrono>
#include <thread>

using quillmere::common::SyncedPacketQueue;
using quillmere::packet::BasePacket;
using quillmere::packet::TripletPacket;
using quillmere::zqnscan::AppContextDataSourceWorker;

namespace {

ZQN_COMPONENT_LOGGER("TripletHandler")

// Above this many queued packets an answer waits, until no more than the low mark remain.
constexpr int QueueHighMark = 10;
constexpr int QueueLowMark = 5;
constexpr std::chrono::milliseconds QueueWaitStep{50};

bool isTriplet(const TripletPacket &triplet, TW_UINT16 DAT, TW_UINT16 MSG)
{
    return triplet.getDG() == DG_CONTROL && triplet.getDAT() == DAT && triplet.getMSG() == MSG;
}

bool isEnable(const TripletPacket &triplet)
{
    return isTriplet(triplet, DAT_USERINTERFACE, MSG_ENABLEDS)
           || isTriplet(triplet, DAT_USERINTERFACE, MSG_ENABLEDSUIONLY);
}

} // namespace

TripletHandler::TripletHandler(DsmWrapper &dsm, SyncedPacketQueue &forwarderQueue, AnswerCannotLeave answerCannotLeave)
    : m_dsm(dsm)
    , m_forwarderQueue(forwarderQueue)
    , m_answerCannotLeave(std::move(answerCannotLeave))
{}

void TripletHandler::handle(const PacketPtr &triplet)
{
    TW_UINT16 result = TWRC_FAILURE;
    if (unwrap(*triplet)) {
        beforeTripletCall(*triplet);
        result = execute(*triplet);
        afterTripletCall(*triplet, result);
    }
    queueAnswer(triplet, result);
}

bool TripletHandler::unwrap(TripletPacket &triplet)
{
    try {
        triplet.unwrap();
        return true;
    } catch (const quillmere::common::BaseException &exception) {
        LOG4CPLUS_ERROR(logger(), "Request of type 0x" << std::hex << triplet.getType() << std::dec
                                                       << " refused, answered as a failure: "
                                                       << quillmere::common::exceptionText(exception));
        return false;
    }
}

void TripletHandler::beforeTripletCall(TripletPacket &triplet)
{
    if (isEnable(triplet)) {
        LOG4CPLUS_DEBUG(logger(), "Enabling messageloop passthrough to datasource.");
        m_dsm.setMessagePassThrough(true);
        // The source's windows belong to the worker's, not to the host's window.
        static_cast<TW_USERINTERFACE *>(triplet.getTripletData())->hParent =
            AppContextDataSourceWorker::instance().getWorkerWindow();
    } else if (isTriplet(triplet, DAT_USERINTERFACE, MSG_DISABLEDS)) {
        LOG4CPLUS_DEBUG(logger(), "Disabling messageloop passthrough to datasource.");
        m_dsm.setMessagePassThrough(false);
    }
}

TW_UINT16 TripletHandler::execute(TripletPacket &triplet)
{
    TW_IDENTITY &source = AppContextDataSourceWorker::instance().getDataSourceIdentity();
    if (isTriplet(triplet, DAT_IDENTITY, MSG_GET)) {
        *static_cast<TW_IDENTITY *>(triplet.getTripletData()) = source;
        return TWRC_SUCCESS;
    }
    m_dsm.patchCurrentId(source);
    if (isTriplet(triplet, DAT_IDENTITY, MSG_OPENDS) || isTriplet(triplet, DAT_IDENTITY, MSG_CLOSEDS)) {
        m_openDsIdentity = source;
        return m_dsm.callTriplet(nullptr, triplet.getDG(), triplet.getDAT(), triplet.getMSG(), &m_openDsIdentity);
    }
    return m_dsm.callTriplet(&source, triplet.getDG(), triplet.getDAT(), triplet.getMSG(), triplet.getTripletData());
}

void TripletHandler::afterTripletCall(TripletPacket &triplet, TW_UINT16 result)
{
    if (isTriplet(triplet, DAT_IDENTITY, MSG_GET)) {
        quillmere::packet::prefixProductName(*static_cast<TW_IDENTITY *>(triplet.getTripletData()),
                                             AppContextDataSourceWorker::instance().getDataSourceNamePrefix());
    } else if (isEnable(triplet) && result != TWRC_SUCCESS && result != TWRC_CHECKSTATUS) {
        // A source that was not enabled claims no messages: passing them to it
        // would keep every one of them from the worker's window.
        LOG4CPLUS_DEBUG(logger(), "Disabling messageloop passthrough to datasource.");
        m_dsm.setMessagePassThrough(false);
    }
}

void TripletHandler::queueAnswer(const PacketPtr &triplet, TW_UINT16 result)
{
    const std::uint32_t remoteConnectionId =
        AppContextDataSourceWorker::instance().getConnectionState().remoteConnectionId;
    SyncedPacketQueue::PacketPtr part = triplet;
    while (part) {
        auto &current = static_cast<TripletPacket &>(*part);
        current.wrapAnswer(result);
        // A class that answers in several parts (an image transfer) stays in
        // Worker_Request until its last part is packed; the packet of the next
        // part is its clone, which takes over what remains to be sent.
        SyncedPacketQueue::PacketPtr next;
        if (current.getState() == TripletPacket::Worker_Request)
            next = SyncedPacketQueue::PacketPtr(current.clone());
        else
            current.releaseWorkerData();
        if (!waitForWriteQueue()) {
            LOG4CPLUS_WARN(logger(), "The answer cannot leave any more: dropped");
            return;
        }
        m_forwarderQueue.pushForConnection(part, remoteConnectionId);
        part = std::move(next);
    }
}

bool TripletHandler::waitForWriteQueue()
{
    int count = m_forwarderQueue.getPacketCount();
    if (count <= QueueHighMark)
        return true;
    while (count > QueueLowMark) {
        if (m_answerCannotLeave())
            return false;
        quillmere::logging::logPkdbg(logger(), "Waiting " + std::to_string(count));
        std::this_thread::sleep_for(QueueWaitStep);
        count = m_forwarderQueue.getPacketCount();
    }
    return true;
}
