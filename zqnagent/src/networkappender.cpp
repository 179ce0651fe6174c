/*
 * Turns log events into logging packets on a packet queue, so that they leave with the worker's
 * other packets. Events are dropped until setQueue has named a queue, and again once it is set to
 * null. The queue is not owned here and must outlive its use by append.
 */
#include "appcontext/networkappender.h"

#include "packet/loggingpacket.h"
#include "packet/packetregistry.h"
#include "utilities/appenderfactory.h"
#include "utilities/loglevels.h"
#include "zqntwaintunnel/syncedpacketqueue.h"

#include <log4cplus/helpers/loglog.h>

#include <atomic>

namespace log4cplus {

namespace {

std::atomic<quillmere::common::SyncedPacketQueue *> targetQueue{nullptr};

// Both bounds are exclusive: an event at PKDBG_LOG_LEVEL itself is not sent.
bool isSent(LogLevel level)
{
    return level > quillmere::logging::PKDBG_LOG_LEVEL && level < OFF_LOG_LEVEL;
}

} // namespace

NetworkAppender::NetworkAppender(const helpers::Properties &properties)
    : Appender(properties)
{}

NetworkAppender::~NetworkAppender()
{
    // log4cplus needs this in the derived destructor: it calls the virtual close, which the base's
    // destructor could no longer reach.
    destructorImpl();
}

void NetworkAppender::close()
{
    helpers::getLogLog().debug(LOG4CPLUS_TEXT("Entering NetworkAppender::close().."));
    closed = true;
}

void NetworkAppender::setQueue(quillmere::common::SyncedPacketQueue *queue)
{
    targetQueue = queue;
}

void NetworkAppender::append(const spi::InternalLoggingEvent &event)
{
    // Read once, so that a setQueue(nullptr) on another thread cannot come between the check and
    // the push.
    quillmere::common::SyncedPacketQueue *queue = targetQueue;
    if (queue == nullptr || !isSent(event.getLogLevel()))
        return;
    std::unique_ptr<quillmere::packet::BasePacket> created =
        quillmere::packet::PacketRegistry::create(quillmere::packet::LoggingPacket::TypeId);
    auto *logging = dynamic_cast<quillmere::packet::LoggingPacket *>(created.get());
    if (logging == nullptr)
        return;
    logging->buildFromEvent(event);
    // Ownership moves to the shared pointer; `logging` was a mere view of the same object.
    quillmere::common::SyncedPacketQueue::PacketPtr packet(std::move(created));
    queue->push(packet);
}

void registerNetworkAppender()
{
    quillmere::logging::registerAppenderClass<NetworkAppender>(LOG4CPLUS_TEXT("log4cplus::NetworkAppender"));
}

} // namespace log4cplus
