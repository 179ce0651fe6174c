/*
 * Passes what the relay sends to the relay connection, until a destroy packet sets the stop flag
 * or the connection closes. The end is reported only after the base class has done its own closing
 * work.
 */
#include "sourcethreadread.h"

#include "packet/tunneldestroypacket.h"
#include "relayconnection.h"

#include <log4cplus/ndc.h>

SourceThreadRead::SourceThreadRead(std::unique_ptr<quillmere::connection::ConnectionBase> connection, int id,
                                   quillmere::common::SharedPtr<quillmere::common::ConnectionThreadContext> ownContext,
                                   quillmere::common::SharedPtr<quillmere::common::ConnectionThreadContext> peerContext,
                                   platform::EventHandle startedEvent, RelayConnection &relay)
    : ThreadReadBase(std::move(connection), id, std::move(ownContext), std::move(peerContext),
                     std::move(startedEvent), true)
    , m_relay(relay)
{}

void SourceThreadRead::pushThreadName()
{
    log4cplus::getNDC().push("source read");
}

void SourceThreadRead::handlePacket()
{
    if (!m_currentPacket)
        return;
    // The relay writes nothing after a destroy; the connection is over.
    if (m_currentPacket->getType() == quillmere::packet::TunnelDestroyPacket::TypeId) {
        // The destroy itself is not passed on: the relay connection learns of the end through
        // readerEnded.
        m_stop = true;
        return;
    }
    m_relay.packetArrived(m_currentPacket);
}

void SourceThreadRead::onConnectionClosed()
{
    // The writer stops before the handle closes: nobody uses it afterwards.
    ThreadReadBase::onConnectionClosed();
    m_relay.readerEnded();
    // Takes back the name that pushThreadName pushed, and does so last, so that log lines written
    // during the closing still carry it.
    log4cplus::getNDC().pop();
}
