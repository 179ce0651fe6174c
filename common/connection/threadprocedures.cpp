#include "zqntwaintunnel/threadprocedures.h"

#include "connection/exceptionlog.h"
#include "utilities/componentlogger.h"

namespace quillmere::thread {

// Each thread procedure logs how its thread ended as the thread's own class.
ZQN_COMPONENT_LOGGER_AS(readerLogger, "ThreadReadBase")
ZQN_COMPONENT_LOGGER_AS(writerLogger, "ThreadWriteBase")

void runReaderThread(std::unique_ptr<ThreadReadBase> reader, log4cplus::LogLevel disconnectLevel)
{
    connection::runLoggingExceptions(readerLogger(), disconnectLevel, [&] { reader->processLoop(); });
    reader->onConnectionClosed();
}

void runWriterThread(std::unique_ptr<ThreadWriteBase> writer, log4cplus::LogLevel disconnectLevel)
{
    connection::runLoggingExceptions(writerLogger(), disconnectLevel, [&] { writer->processNotificatedLoop(); });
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
