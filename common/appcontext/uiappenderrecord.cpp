/*
 * Loads and saves the log-window appender's record in the "uiappender" subgroup of a QSettings
 * object. Reading fills gaps with the standard layout and pattern; writing uses the same keys, so
 * a saved record creates the very subgroup that the next read looks for.
 */
#include "appcontext/uiappenderrecord.h"

#include "appcontext/settingsvalues.h"

namespace quillmere::common {

namespace {

constexpr char UiAppenderClass[] = "log4cplus::UIAppender";
constexpr char PatternLayout[] = "log4cplus::PatternLayout";
constexpr char StandardPattern[] = "%d{%Y.%m.%d %H:%M:%S.%q} [%-15.15x] %-15.15c %-5.5p - %m%n";

} // namespace

bool isUiAppenderRecord(const logging::AppenderInfo &record)
{
    // A record without a name is compared as an empty string and so does not match.
    return record.getAppenderName().value_or(QString()).compare(QLatin1String(UiAppenderClass), Qt::CaseInsensitive)
           == 0;
}

std::unique_ptr<logging::AppenderInfo> readUiAppenderRecord(const QSettings &logging)
{
    auto record = std::make_unique<logging::AppenderInfo>();
    record->setAppenderName(QString::fromLatin1(UiAppenderClass));
    if (logging.childGroups().contains(QLatin1String("uiappender"))) {
        record->setLayout(stringValue(logging, QStringLiteral("uiappender/layout"), QString::fromLatin1(PatternLayout)));
        record->setConversationPattern(stringValue(logging, QStringLiteral("uiappender/conversationPattern"),
                                                   QString::fromLatin1(StandardPattern)));
        // A subgroup without this key, or with a text that is no number, yields 0 and so a
        // disabled appender.
        record->setEnabled(intValue(logging, QStringLiteral("uiappender/enabled"), 0) != 0);
    } else {
        record->setLayout(QString::fromLatin1(PatternLayout));
        record->setConversationPattern(QString::fromLatin1(StandardPattern));
        record->setEnabled(true);
    }
    return record;
}

void writeUiAppenderRecord(QSettings &logging, const logging::AppenderInfo &record, UiPatternKeeping pattern)
{
    const QString layout = record.getLayout().value_or(QString());
    logging.setValue(QStringLiteral("uiappender/layout"), layout);
    // With ForPatternLayoutOnly and another layout the key is left alone, so a pattern stored
    // earlier stays in the settings and is read back with the new layout.
    if (pattern == UiPatternKeeping::Always || layout == QLatin1String(PatternLayout))
        logging.setValue(QStringLiteral("uiappender/conversationPattern"),
                         record.getConversationPattern().value_or(QString()));
    logging.setValue(QStringLiteral("uiappender/enabled"), record.isEnabled() ? 1 : 0);
}

} // namespace quillmere::common
