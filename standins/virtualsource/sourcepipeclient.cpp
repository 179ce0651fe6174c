/*
 * Builds the two threads that serve a relay connection's pipe: the reader hands its packets to
 * that connection, and the writer sends what the connection has queued. Each works on its own
 * clone of the pipe connection.
 */
#include "sourcepipeclient.h"

#include "relayconnection.h"
#include "sourcethreadread.h"
#include "sourcethreadwriter.h"
#include "zqntwaintunnel/threadprocedures.h"

#include <log4cplus/loglevel.h>

SourcePipeClient::SourcePipeClient(RelayConnection &relay)
    : m_relay(relay)
{}

void SourcePipeClient::startThreadPair()
{
    // The reader runs on the client's own context and the writer on a new one. Each also gets the
    // other's as its peer, so the two arguments change places below.
    const auto readerContext = getThreadContext();
    const auto writerContext = std::make_shared<quillmere::common::ConnectionThreadContext>();
    auto reader = std::make_unique<SourceThreadRead>(m_connection->clone(), getConnectionId(), readerContext,
                                                     writerContext, m_readerStartedEvent, m_relay);
    auto writer = std::make_unique<SourceThreadWriter>(m_connection->clone(), getConnectionId(), writerContext,
                                                       readerContext, m_writerStartedEvent, m_relay.outgoing());
    // The relay going away is what ends a source's connection in every case but its own close.
    quillmere::thread::startThreadPair(std::move(reader), readerContext, std::move(writer), writerContext,
                                       log4cplus::INFO_LOG_LEVEL);
}
