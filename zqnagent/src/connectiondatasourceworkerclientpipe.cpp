/*
 * Runs the pipe client's two steps through the helpers it shares with TCP/IP; the id is stored
 * once the connect helper has returned.
 */
#include "helpers/connectiondatasourceworkerclientpipe.h"

#include "helpers/workerconnection.h"

bool ConnectionDataSourceWorkerClientPipe::connectDataSource(int connectionId)
{
    connectWorkerDataSource(*m_connection, static_cast<std::uint32_t>(connectionId));
    m_connectionId = connectionId;
    return true;
}

void ConnectionDataSourceWorkerClientPipe::startThreadPair()
{
    startWorkerThreads(*this, m_readerStartedEvent, m_writerStartedEvent);
}
