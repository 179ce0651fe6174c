#pragma once

#include <log4cplus/appender.h>

namespace quillmere::logging {

// The debugger-output appender of the logging configuration. Linux has no
// debugger output channel, so the lines go to standard error, where a debugger
// or the terminal that started the program shows them.
class DebugOutputAppender : public log4cplus::Appender
{
public:
    explicit DebugOutputAppender(const log4cplus::helpers::Properties &properties);
    ~DebugOutputAppender() override;

    void close() override;

protected:
    void append(const log4cplus::spi::InternalLoggingEvent &event) override;
};

// Lets stored configurations create the appender by the class name
// "log4cplus::Win32DebugAppender".
void registerDebugOutputAppender();

} // namespace quillmere::logging
