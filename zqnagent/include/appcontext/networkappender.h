#pragma once

#include <log4cplus/appender.h>

namespace quillmere::common {
class SyncedPacketQueue;
}

namespace log4cplus {

// Sends the worker's log events of DEBUG and above (PKDBG, TRACE and OFF not)
// as logging packets through the queue towards the add-in, which passes them on
// to the relay. The writer stamps the connection ids just before sending.
class NetworkAppender : public Appender
{
public:
    explicit NetworkAppender(const helpers::Properties &properties);
    ~NetworkAppender() override;

    void close() override;

    // The queue the events go to, set once the worker's context exists (the
    // appender is attached while the context is being built, so it cannot ask
    // for it); none, and events are dropped, before that and after shutdown.
    static void setQueue(quillmere::common::SyncedPacketQueue *queue);

protected:
    void append(const spi::InternalLoggingEvent &event) override;
};

// Lets the logging configuration create the appender by the class name
// "log4cplus::NetworkAppender". The worker calls it at start.
void registerNetworkAppender();

} // namespace log4cplus
