/*
 * Passes formatted log events to one sink shared by the whole process. setSink() stores the sink
 * under a mutex; append() fetches a copy through currentSink() and calls it if it is set.
 * Appenders created by the registered factory therefore all feed the same sink, whichever logger
 * they hang on.
 */
#include "utilities/uiloggerappender.h"

#include <log4cplus/helpers/loglog.h>
#include <log4cplus/spi/factory.h>
#include <log4cplus/spi/loggingevent.h>

#include <mutex>

namespace log4cplus {

namespace {

// Guards only the sink itself: it is copied out and called unlocked.
std::mutex sinkMutex;
UILoggerAppender::Sink programSink;

UILoggerAppender::Sink currentSink()
{
    std::lock_guard<std::mutex> locker(sinkMutex);
    return programSink;
}

class UILoggerAppenderFactory : public spi::AppenderFactory
{
public:
    SharedAppenderPtr createObject(const helpers::Properties &properties) override
    {
        return SharedAppenderPtr(new UILoggerAppender(properties));
    }

    const tstring &getTypeName() const override
    {
        // The registry files the factory under this name, so the logging configuration must spell
        // it the same way.
        static const tstring name = LOG4CPLUS_TEXT("log4cplus::UIAppender");
        return name;
    }
};

} // namespace

UILoggerAppender::UILoggerAppender(const helpers::Properties &properties)
    : Appender(properties)
{}

UILoggerAppender::~UILoggerAppender()
{
    // Has to be called from this destructor: it may call the virtual close(), which the base
    // destructor could no longer direct to this class.
    destructorImpl();
}

void UILoggerAppender::close()
{
    helpers::getLogLog().debug(LOG4CPLUS_TEXT("Entering UILoggerAppender::close().."));
    // destructorImpl() looks at this flag and does not close the appender a second time.
    closed = true;
}

void UILoggerAppender::setSink(Sink sink)
{
    std::lock_guard<std::mutex> locker(sinkMutex);
    programSink = std::move(sink);
}

void UILoggerAppender::append(const spi::InternalLoggingEvent &event)
{
    // The copy keeps the sink alive through the call even if setSink() replaces it meanwhile.
    const Sink sink = currentSink();
    if (sink)
        sink(QString::fromStdString(formatEvent(event)), event.getLogLevel());
}

void registerUILoggerAppender()
{
    static std::once_flag once;
    std::call_once(once, [] { spi::getAppenderFactoryRegistry().put(std::make_unique<UILoggerAppenderFactory>()); });
}

} // namespace log4cplus
