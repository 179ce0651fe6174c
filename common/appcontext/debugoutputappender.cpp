/*
 * Writes each formatted log event to standard error and registers the class so that a
 * configuration naming the Windows debugger appender gets this one.
 */
#include "appcontext/debugoutputappender.h"

#include "utilities/appenderfactory.h"

#include <cstdio>

namespace quillmere::logging {

DebugOutputAppender::DebugOutputAppender(const log4cplus::helpers::Properties &properties)
    : log4cplus::Appender(properties)
{}

DebugOutputAppender::~DebugOutputAppender()
{
    // Must be called from the most derived destructor: it calls close(), which the base destructor
    // could no longer dispatch to this class.
    destructorImpl();
}

void DebugOutputAppender::close()
{
    closed = true;
}

// log4cplus holds the appender's own lock here, so lines never interleave.
void DebugOutputAppender::append(const log4cplus::spi::InternalLoggingEvent &event)
{
    const log4cplus::tstring &text = formatEvent(event);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

void registerDebugOutputAppender()
{
    registerAppenderClass<DebugOutputAppender>(LOG4CPLUS_TEXT("log4cplus::Win32DebugAppender"));
}

} // namespace quillmere::logging
