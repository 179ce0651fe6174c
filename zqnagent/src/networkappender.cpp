#include "appcontext/networkappender.h"

#include "utilities/loglevels.h"
#include "packet/loggingpacket.h"
#include "packet/packetregistry.h"
#include "zqntwaintunnel/syncedpacketqueue.h"

#include <log4cplus/helpers/loglog.h>
#include <log4cplus/spi/factory.h>

#include <atomic>
#include <mutex>

namespace log4cplus {

namespace {

std::atomic<quillmere::common::SyncedPacketQueue *> targetQueue{nullptr};

bool isSent(LogLevel level)
{
    return level > quillmere::logging::PKDBG_LOG_LEVEL && level < OFF_LOG_LEVEL;
}

class NetworkAppenderFactory : public spi::AppenderFactory
{
public:
    SharedAppenderPtr createObject(const helpers::Properties &properties) override
    {
        return SharedAppenderPtr(new NetworkAppender(properties));
    }

    const tstring &getTypeName() const override
    {
        static const tstring name = LOG4CPLUS_TEXT("log4cplus::NetworkAppender");
        return name;
    }
};

} // namespace

NetworkAppender::NetworkAppender(const helpers::Properties &properties)
    : Appender(properties)
{}

NetworkAppender::~NetworkAppender()
{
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
    quillmere::common::SyncedPacketQueue *queue = targetQueue;
    if (queue == nullptr || !isSent(event.getLogLevel()))
        return;
    std::unique_ptr<quillmere::packet::BasePacket> created =
        quillmere::packet::PacketRegistry::create(quillmere::packet::LoggingPacket::TypeId);
    auto *logging = dynamic_cast<quillmere::packet::LoggingPacket *>(created.get());
    if (logging == nullptr)
        return;
    logging->buildFromEvent(event);
    quillmere::common::SyncedPacketQueue::PacketPtr packet(std::move(created));
    queue->push(packet);
}

void registerNetworkAppender()
{
    static std::once_flag once;
    std::call_once(once, [] { spi::getAppenderFactoryRegistry().put(std::make_unique<NetworkAppenderFactory>()); });
}

} // namespace log4cplus
