#pragma once

#include <QString>

#include <log4cplus/appender.h>

#include <cstddef>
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

    // A log view keeps this many rows: more lines never need to wait for one.
    static constexpr std::size_t LogViewRows = 1000;

    explicit UILoggerAppender(const helpers::Properties &properties);
    ~UILoggerAppender() override;

    void close() override;

    // The program's sink, set once at start. Lines that come while there is no
    // sink (the program's context is still being built) wait, the last
    // LogViewRows of them, and reach the sink first, in their order.
    static void setSink(Sink sink);

protected:
    void append(const spi::InternalLoggingEvent &event) override;
};

// Lets the logging configuration create the appender by the class name
// "log4cplus::UIAppender". Programs with a log window call it at start.
void registerUILoggerAppender();

} // namespace log4cplus
