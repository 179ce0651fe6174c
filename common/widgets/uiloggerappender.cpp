#include "widgets/uiloggerappender.h"

#include "utilities/appenderfactory.h"

#include <log4cplus/helpers/loglog.h>
#include <log4cplus/spi/loggingevent.h>

#include <deque>
#include <mutex>

namespace log4cplus {

namespace {

struct HeldLine
{
    QString text;
    LogLevel level;
};

// Guards the sink and the lines waiting for it. The sink is copied out and
// called unlocked, except for the held lines, which it gets under the lock so
// that no other thread's line overtakes them.
std::mutex sinkMutex;
UILoggerAppender::Sink programSink;
std::deque<HeldLine> heldLines;

// The sink, or empty when the line has been held for it.
UILoggerAppender::Sink sinkOrHold(const QString &text, LogLevel level)
{
    std::lock_guard<std::mutex> locker(sinkMutex);
    if (!programSink) {
        heldLines.push_back({text, level});
        if (heldLines.size() > UILoggerAppender::LogViewRows)
            heldLines.pop_front();
    }
    return programSink;
}

} // namespace

UILoggerAppender::UILoggerAppender(const helpers::Properties &properties)
    : Appender(properties)
{}

UILoggerAppender::~UILoggerAppender()
{
    destructorImpl();
}

void UILoggerAppender::close()
{
    helpers::getLogLog().debug(LOG4CPLUS_TEXT("Entering UILoggerAppender::close().."));
    closed = true;
}

void UILoggerAppender::setSink(Sink sink)
{
    std::lock_guard<std::mutex> locker(sinkMutex);
    programSink = std::move(sink);
    if (!programSink)
        return;
    for (const HeldLine &line : heldLines)
        programSink(line.text, line.level);
    heldLines.clear();
}

void UILoggerAppender::append(const spi::InternalLoggingEvent &event)
{
    const QString text = QString::fromStdString(formatEvent(event));
    if (const Sink sink = sinkOrHold(text, event.getLogLevel()))
        sink(text, event.getLogLevel());
}

void registerUILoggerAppender()
{
    quillmere::logging::registerAppenderClass<UILoggerAppender>(LOG4CPLUS_TEXT("log4cplus::UIAppender"));
}

} // namespace log4cplus
