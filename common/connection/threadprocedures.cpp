/*
 * Runs the reader and the writer of one connection on a thread each. startThreadPair moves each
 * worker into the lambda given to its context; the thread body then runs the worker's loop inside
 * a logging wrapper and calls its closing method once the wrapper returns. The thread body owns
 * the worker, which is destroyed as that body ends.
 */
#include "zqntwaintunnel/threadprocedures.h"

#include "connection/exceptionlog.h"

namespace quillmere::thread {

void runReaderThread(std::unique_ptr<ThreadReadBase> reader, log4cplus::LogLevel disconnectLevel,
                     const char *loggerName)
{
    connection::runLoggingExceptions(log4cplus::Logger::getInstance(loggerName), disconnectLevel,
                                     [&] { reader->processLoop(); });
    reader->onConnectionClosed();
}

void runWriterThread(std::unique_ptr<ThreadWriteBase> writer, log4cplus::LogLevel disconnectLevel,
                     const char *loggerName)
{
    connection::runLoggingExceptions(log4cplus::Logger::getInstance(loggerName), disconnectLevel,
                                     [&] { writer->processNotificatedLoop(); });
    writer->finish();
}

void startThreadPair(std::unique_ptr<ThreadReadBase> reader, const SharedPtr<ConnectionThreadContext> &readerContext,
                     std::unique_ptr<ThreadWriteBase> writer, const SharedPtr<ConnectionThreadContext> &writerContext,
                     log4cplus::LogLevel disconnectLevel, const ThreadEndLoggers &loggers)
{
    // The lambda is mutable because it moves its captured pointer on, so it can be run only once.
    // The reader's lambda below is bound by the same rule.
    writerContext->startThread([writer = std::move(writer), disconnectLevel, name = loggers.writer]() mutable {
        runWriterThread(std::move(writer), disconnectLevel, name);
    });
    readerContext->startThread([reader = std::move(reader), disconnectLevel, name = loggers.reader]() mutable {
        runReaderThread(std::move(reader), disconnectLevel, name);
    });
}

} // namespace quillmere::thread
