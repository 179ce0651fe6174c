#pragma once

#include <QString>

#include <log4cplus/appender.h>

#include <functional>

namespace log4cplus {

// Shows log lines in a program window: each event, formatted by the layout,
// goes with its level to the program's log sink. The sink runs on the logging
// thread under log4cplus's appender lock, so it must only hand the line on
// (post it to the window) and must never log itself.
class UILoggerAppender : public Appender
{
public:
    using Sink = std::function<void(const QString &text, LogLevel level)>;

    explicit UILoggerAppender(const helpers::Properties &properties);
    ~UILoggerAppender() override;

    void close() override;

    // The program's sink, set once at start; lines before that are dropped.
    static void setSink(Sink sink);

protected:
    void append(const spi::InternalLoggingEvent &event) override;
};

// Lets the logging configuration create the appender by the class name
// "log4cplus::UIAppender". Programs with a log window call it at start.
void registerUILoggerAppender();

} // namespace log4cplus
