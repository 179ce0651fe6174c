#pragma once

#include <QMutex>
#include <QString>

#include <log4cplus/appender.h>

#include <optional>

namespace quillmere::logging {

// One appender of a program's logging configuration: its class, layout and
// file settings. Settings dialogs change a record on the GUI thread while the
// logging set-up reads it, so every field is guarded by the record's mutex.
// The getters return copies: a reference into the record would dangle as soon
// as another thread replaced the string.
class AppenderInfo
{
public:
    static constexpr qint32 DEFAULT_MAX_FILE_SIZE = 10485760;
    static constexpr qint32 DEFAULT_MAX_BACKUP_INDEX = 1;
    static constexpr qint32 DEFAULT_SCHEDULE = 1; // WEEKLY

    AppenderInfo() = default;
    AppenderInfo(const AppenderInfo &) = delete;
    AppenderInfo &operator=(const AppenderInfo &) = delete;

    std::optional<QString> getAppenderName() const;
    std::optional<QString> getLayout() const;
    std::optional<QString> getConversationPattern() const;
    std::optional<QString> getFileName() const;
    qint32 getMaxFileSize() const;
    qint32 getMaxBackupIndex() const;
    qint32 getSchedule() const;
    bool isEnabled() const;

    void setAppenderName(const std::optional<QString> &name);
    void setLayout(const std::optional<QString> &layout);
    void setConversationPattern(const std::optional<QString> &pattern);
    void setFileName(const std::optional<QString> &fileName);
    void setMaxFileSize(qint32 size);
    void setMaxBackupIndex(qint32 index);
    void setSchedule(qint32 schedule);
    void setEnabled(bool enabled);

    // Copies field by field, never holding both records' mutexes, so that two
    // threads copying in opposite directions cannot deadlock.
    void copyFrom(const AppenderInfo &other);

    // The log4cplus appender that the record describes, or none when its class
    // is unknown or the factory fails (reported to log4cplus's internal log).
    log4cplus::SharedAppenderPtr createAppender() const;

private:
    struct Fields
    {
        std::optional<QString> appenderName;
        std::optional<QString> layout;
        std::optional<QString> conversationPattern;
        std::optional<QString> fileName;
        qint32 maxFileSize = DEFAULT_MAX_FILE_SIZE;
        qint32 maxBackupIndex = DEFAULT_MAX_BACKUP_INDEX;
        qint32 schedule = DEFAULT_SCHEDULE;
        bool enabled = false;
    };

    template <class T>
    T read(T Fields::*field) const;
    template <class T>
    void write(T Fields::*field, const T &value);
    Fields snapshot() const;

    mutable QMutex m_mutex;
    Fields m_fields;
};

} // namespace quillmere::logging
