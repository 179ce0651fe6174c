#pragma once

#include <QEvent>
#include <QString>

// One formatted log line for the window's log view, with its log4cplus level.
class LoggingEvent : public QEvent
{
public:
    LoggingEvent(QString text, int level)
        : QEvent(QEvent::User)
        , m_text(std::move(text))
        , m_level(level)
    {}

    const QString &getText() const { return m_text; }
    int getLevel() const { return m_level; }

private:
    QString m_text;
    int m_level;
};
