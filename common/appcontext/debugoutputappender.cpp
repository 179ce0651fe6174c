#include "appcontext/debugoutputappender.h"

#include <log4cplus/spi/factory.h>

#include <cstdio>

namespace quillmere::logging {

DebugOutputAppender::DebugOutputAppender(const log4cplus::helpers::Properties &properties)
    : log4cplus::Appender(properties)
{}

DebugOutputAppender::~DebugOutputAppender()
{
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

namespace {

class DebugOutputAppenderFactory : public log4cplus::spi::AppenderFactory
{
public:
    log4cplus::SharedAppenderPtr createObject(const log4cplus::helpers::Properties &properties) override
    {
        return log4cplus::SharedAppenderPtr(new DebugOutputAppender(properties));
    }

    log4cplus::tstring const &getTypeName() const override
    {
        static const log4cplus::tstring name = LOG4CPLUS_TEXT("log4cplus::Win32DebugAppender");
        return name;
    }
};

} // namespace

void registerDebugOutputAppender()
{
    log4cplus::spi::getAppenderFactoryRegistry().put(std::make_unique<DebugOutputAppenderFactory>());
}

} // namespace quillmere::logging
