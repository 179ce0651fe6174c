#pragma once

#include <log4cplus/appender.h>
#include <log4cplus/spi/factory.h>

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

// Creates the appender under the class name that stored configurations use:
// "log4cplus::Win32DebugAppender".
class DebugOutputAppenderFactory : public log4cplus::spi::AppenderFactory
{
public:
    log4cplus::SharedAppenderPtr createObject(const log4cplus::helpers::Properties &properties) override;
    log4cplus::tstring const &getTypeName() const override;
};

} // namespace quillmere::logging
