#pragma once

#include "utilities/sharedptr.h"
#include "zqntwaintunnel/connectionthreadcontext.h"
#include "zqntwaintunnel/threadreadbase.h"
#include "zqntwaintunnel/threadwritebase.h"

#include <log4cplus/loglevel.h>

namespace quillmere::thread {

enum class ReadLoop { Stream, Message };

// The thread procedure of a reader: runs its loop, logs how it ended (a
// disconnect at `disconnectLevel`, anything else at FATAL), closes the
// connection through `onConnectionClosed` and deletes the reader.
void runReaderThread(ThreadReadBase *reader, ReadLoop loop,
                     log4cplus::LogLevel disconnectLevel = log4cplus::ERROR_LOG_LEVEL);

// The thread procedure of a writer: runs its loop, logs how it ended, calls
// `finish` and deletes the writer.
void runWriterThread(ThreadWriteBase *writer, log4cplus::LogLevel disconnectLevel = log4cplus::ERROR_LOG_LEVEL);

// Starts a pair on its two contexts and hands both objects to their threads. The
// writer starts first: a reader that ends at once waits for its writer, which
// must be running to end.
void startThreadPair(ThreadReadBase *reader, const SharedPtr<ConnectionThreadContext> &readerContext, ReadLoop loop,
                     ThreadWriteBase *writer, const SharedPtr<ConnectionThreadContext> &writerContext);

} // namespace quillmere::thread
