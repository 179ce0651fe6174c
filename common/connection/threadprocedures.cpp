#include "zqntwaintunnel/threadprocedures.h"

#include "connection/exceptionlog.h"

#include <log4cplus/logger.h>

namespace quillmere::thread {

void runReaderThread(std::unique_ptr<ThreadReadBase> reader, log4cplus::LogLevel disconnectLevel)
{
    connection::runLoggingExceptions(log4cplus::Logger::getInstance("ThreadReadBase"), disconnectLevel,
                                     [&] { reader->processLoop(); });
    reader->onConnectionClosed();
}

void runWriterThread(std::unique_ptr<ThreadWriteBase> writer, log4cplus::LogLevel disconnectLevel)
{
    connection::runLoggingExceptions(log4cplus::Logger::getInstance("ThreadWriteBase"), disconnectLevel,
                                     [&] { writer->processNotificatedLoop(); });
    writer->finish();
}

void startThreadPair(std::unique_ptr<ThreadReadBase> reader, const SharedPtr<ConnectionThreadContext> &readerContext,
                     std::unique_ptr<ThreadWriteBase> writer, const SharedPtr<ConnectionThreadContext> &writerContext,
                     log4cplus::LogLevel disconnectLevel)
{
    writerContext->startThread([writer = std::move(writer), disconnectLevel]() mutable {
        runWriterThread(std::move(writer), disconnectLevel);
    });
    readerContext->startThread([reader = std::move(reader), disconnectLevel]() mutable {
        runReaderThread(std::move(reader), disconnectLevel);
    });
}

} // namespace quillmere::thread
