/*
 * Collects log events in memory so that tests can inspect them. Once the factory is registered,
 * log4cplus can build the appender by its class name, and the factory keeps a reference to the
 * latest one for a test to fetch. Events are formatted on arrival and stored under the appender's
 * mutex; readers get copies.
 */
#include "support/capturingappender.h"

#include <log4cplus/spi/loggingevent.h>

namespace testing_support {

const char CAPTURING_APPENDER_CLASS[] = "test::CapturingAppender";

namespace {

std::mutex lastCreatedMutex;
log4cplus::helpers::SharedObjectPtr<CapturingAppender> lastCreatedAppender;

} // namespace

CapturingAppender::CapturingAppender() = default;

CapturingAppender::CapturingAppender(const log4cplus::helpers::Properties &properties)
    : log4cplus::Appender(properties)
    , properties(properties)
{}

CapturingAppender::~CapturingAppender()
{
    // Has to run here, in the most derived destructor: it calls the virtual close(), which would
    // no longer reach this class from the base destructor.
    destructorImpl();
}

void CapturingAppender::close()
{
    closed = true;
}

void CapturingAppender::append(const log4cplus::spi::InternalLoggingEvent &event)
{
    const std::string text = formatEvent(event);
    std::lock_guard<std::mutex> locker(m_mutex);
    m_events.push_back({text, event});
}

std::vector<CapturedEvent> CapturingAppender::events() const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    return m_events;
}

std::vector<std::string> CapturingAppender::lines() const
{
    std::vector<std::string> texts;
    // events() takes the mutex and returns a copy; locking here as well would deadlock, since
    // std::mutex is not recursive.
    for (const CapturedEvent &captured : events())
        texts.push_back(captured.text);
    return texts;
}

log4cplus::SharedAppenderPtr CapturingAppenderFactory::createObject(const log4cplus::helpers::Properties &properties)
{
    log4cplus::helpers::SharedObjectPtr<CapturingAppender> appender(new CapturingAppender(properties));
    std::lock_guard<std::mutex> locker(lastCreatedMutex);
    lastCreatedAppender = appender;
    // The reference count lives in the appender itself, so a second smart pointer made from the
    // raw pointer shares it.
    return log4cplus::SharedAppenderPtr(appender.get());
}

const log4cplus::tstring &CapturingAppenderFactory::getTypeName() const
{
    static const log4cplus::tstring name = CAPTURING_APPENDER_CLASS;
    return name;
}

log4cplus::helpers::SharedObjectPtr<CapturingAppender> CapturingAppenderFactory::lastCreated()
{
    std::lock_guard<std::mutex> locker(lastCreatedMutex);
    return lastCreatedAppender;
}

void registerCapturingAppender()
{
    static std::once_flag once;
    std::call_once(
        once, [] { log4cplus::spi::getAppenderFactoryRegistry().put(std::make_unique<CapturingAppenderFactory>()); });
}

} // namespace testing_support
