#pragma once

#include "utilities/sharedptr.h"
#include "zqntwaintunnel/connectionthreadcontext.h"
#include "zqntwaintunnel/threadreadbase.h"
#include "zqntwaintunnel/threadwritebase.h"

#include <log4cplus/loglevel.h>

#include <memory>

namespace quillmere::thread {

// The loggers under which the thread procedures of a pair log how their threads ended.
struct ThreadEndLoggers
{
    const char *reader = "ThreadReadBase";
    const char *writer = "ThreadWriteBase";
};

// The thread procedure of a reader: runs its loop, logs how it ended (a
// disconnect at `disconnectLevel`, anything else at FATAL), closes the
// connection through `onConnectionClosed` and deletes the reader.
void runReaderThread(std::unique_ptr<ThreadReadBase> reader,
                     log4cplus::LogLevel disconnectLevel = log4cplus::ERROR_LOG_LEVEL,
                     const char *loggerName = ThreadEndLoggers().reader);

// The thread procedure of a writer: runs its loop, logs how it ended, calls
// `finish` and deletes the writer.
void runWriterThread(std::unique_ptr<ThreadWriteBase> writer,
                     log4cplus::LogLevel disconnectLevel = log4cplus::ERROR_LOG_LEVEL,
                     const char *loggerName = ThreadEndLoggers().writer);

// Starts a pair on its two contexts and hands both objects to their threads. The
// writer starts first: a reader that ends at once waits for its writer, which
// must be running to end. A pair that cannot be started is deleted here, and the
// reader's end stops a writer already running.
void startThreadPair(std::unique_ptr<ThreadReadBase> reader, const SharedPtr<ConnectionThreadContext> &readerContext,
                     std::unique_ptr<ThreadWriteBase> writer, const SharedPtr<ConnectionThreadContext> &writerContext,
                     log4cplus::LogLevel disconnectLevel = log4cplus::ERROR_LOG_LEVEL,
                     const ThreadEndLoggers &loggers = {});

} // namespace quillmere::thread
