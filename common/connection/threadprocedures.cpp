#include "zqntwaintunnel/threadprocedures.h"

#include "connection/exceptionlog.h"

#include <log4cplus/logger.h>

namespace quillmere::thread {

void runReaderThread(ThreadReadBase *reader, ReadLoop loop, log4cplus::LogLevel disconnectLevel)
{
    connection::runLoggingExceptions(log4cplus::Logger::getInstance("ThreadReadBase"), disconnectLevel, [&] {
        if (loop == ReadLoop::Message)
            reader->processLoop(ThreadReadBase::MessageMode{});
        else
            reader->processLoop();
    });
    reader->onConnectionClosed();
    delete reader;
}

void runWriterThread(ThreadWriteBase *writer, log4cplus::LogLevel disconnectLevel)
{
    connection::runLoggingExceptions(log4cplus::Logger::getInstance("ThreadWriteBase"), disconnectLevel,
                                     [&] { writer->processNotificatedLoop(); });
    writer->finish();
    delete writer;
}

void startThreadPair(ThreadReadBase *reader, const SharedPtr<ConnectionThreadContext> &readerContext, ReadLoop loop,
                     ThreadWriteBase *writer, const SharedPtr<ConnectionThreadContext> &writerContext)
{
    writerContext->startThread([writer] { runWriterThread(writer); });
    readerContext->startThread([reader, loop] { runReaderThread(reader, loop); });
}

} // namespace quillmere::thread
