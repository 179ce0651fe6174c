/*
 * Attaches a CapturingAppender to a log4cplus logger for the object's lifetime, so that a test can
 * read or count the formatted lines. The member pointer and the logger share the appender, and the
 * destructor detaches it from the logger.
 */
#pragma once

#include "support/capturingappender.h"

#include <log4cplus/layout.h>
#include <log4cplus/logger.h>

#include <algorithm>
#include <memory>
#include <string>

namespace testing_support {

// Captures "<level> <message>" of one logger (the root logger for none) while it lives.
class LoggerCapture
{
public:
    explicit LoggerCapture(const char *loggerName, const char *pattern = "%p %m")
        : m_logger(loggerName ? log4cplus::Logger::getInstance(loggerName) : log4cplus::Logger::getRoot())
        , m_appender(new CapturingAppender())
    {
        m_appender->setLayout(std::make_unique<log4cplus::PatternLayout>(pattern));
        m_logger.addAppender(log4cplus::SharedAppenderPtr(m_appender.get()));
    }
    ~LoggerCapture() { m_logger.removeAppender(log4cplus::SharedAppenderPtr(m_appender.get())); }

    std::vector<std::string> lines() const { return m_appender->lines(); }
    // Compares whole formatted lines: with the default pattern, `line` has to include the level,
    // as in "INFO started".
    long count(const std::string &line) const
    {
        const auto all = lines();
        return std::count(all.begin(), all.end(), line);
    }

private:
    log4cplus::Logger m_logger;
    log4cplus::helpers::SharedObjectPtr<CapturingAppender> m_appender;
};

} // namespace testing_support
