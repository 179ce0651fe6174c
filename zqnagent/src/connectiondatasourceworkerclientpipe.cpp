#include "helpers/connectiondatasourceworkerclientpipe.h"

#include "helpers/workerconnection.h"
#include "platform/runtimedirectory.h"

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

std::optional<std::wstring> ConnectionDataSourceWorkerClientPipe::getFullPipeName()
{
    if (m_pipeBaseName && !m_fullPipeName)
        m_fullPipeName =
            L"\\\\.\\pipe\\" + *m_pipeBaseName + L"\\session_" + std::to_wstring(platform::currentSessionId());
    return m_fullPipeName;
}
