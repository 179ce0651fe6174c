/*
 * Gives the TCP/IP client the same two steps as the pipe client; an exception from the connect
 * helper leaves m_connectionId unchanged.
 */
#include "helpers/connectiondatasourceworkerclienttcpip.h"

#include "helpers/workerconnection.h"

bool ConnectionDataSourceWorkerClientTcpIp::connectDataSource(int connectionId)
{
    connectWorkerDataSource(*m_connection, static_cast<std::uint32_t>(connectionId));
    m_connectionId = connectionId;
    return true;
}

void ConnectionDataSourceWorkerClientTcpIp::startThreadPair()
{
    startWorkerThreads(*this, m_readerStartedEvent, m_writerStartedEvent);
}
