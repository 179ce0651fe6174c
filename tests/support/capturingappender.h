#pragma once

#include <log4cplus/appender.h>
#include <log4cplus/helpers/property.h>
#include <log4cplus/spi/factory.h>
#include <log4cplus/spi/loggingevent.h>

#include <mutex>
#include <string>
#include <vector>

namespace testing_support {

struct CapturedEvent
{
    std::string text; // formatted by the appender's layout
    log4cplus::spi::InternalLoggingEvent event;
};

// An appender that keeps what it receives, and the properties it was built from.
class CapturingAppender : public log4cplus::Appender
{
public:
    CapturingAppender();
    explicit CapturingAppender(const log4cplus::helpers::Properties &properties);
    ~CapturingAppender() override;

    void close() override;
    std::vector<CapturedEvent> events() const;
    std::vector<std::string> lines() const;

    log4cplus::helpers::Properties properties;

protected:
    void append(const log4cplus::spi::InternalLoggingEvent &event) override;

private:
    mutable std::mutex m_mutex;
    std::vector<CapturedEvent> m_events;
};

// Registered under CAPTURING_APPENDER_CLASS; remembers the last appender it built.
class CapturingAppenderFactory : public log4cplus::spi::AppenderFactory
{
public:
    log4cplus::SharedAppenderPtr createObject(const log4cplus::helpers::Properties &properties) override;
    const log4cplus::tstring &getTypeName() const override;

    static log4cplus::helpers::SharedObjectPtr<CapturingAppender> lastCreated();
};

extern const char CAPTURING_APPENDER_CLASS[];

void registerCapturingAppender();

} // namespace testing_support
