/*
 * Moves appender records between QSettings and memory and supplies standard ones. Reading returns
 * null for a kind with no stored group, which lets a caller tell it from a group with gaps, whose
 * missing values get defaults here. The traits of each kind decide which file settings are read or
 * written; the rest keep the defaults of AppenderInfo. Reading and writing build their keys with
 * valueKey(), so the two stay in step.
 */
#include "appcontext/appenderinfostore.h"

#include "appcontext/settingsvalues.h"

namespace quillmere::logging {

// The context and logger name are padded or cut to 15 characters and the level to 5, so that
// messages line up in columns.
const char STANDARD_CONVERSION_PATTERN[] = "%d{%Y.%m.%d %H:%M:%S.%q} [%-15.15x] %-15.15c %-5.5p - %m%n";
const char DEBUG_OUTPUT_CONVERSION_PATTERN[] = "[%-15.15x] %-15.15c %-5.5p - %m%n";

namespace {

const char PATTERN_LAYOUT[] = "log4cplus::PatternLayout";
// A daily rolling file stored without a schedule rolls twice a day; one that was
// never stored rolls daily.
constexpr qint32 STORED_DEFAULT_SCHEDULE = 3;
// The numbers index the names in scheduleName(): 2 is DAILY, 3 is TWICE_DAILY.
constexpr qint32 STANDARD_SCHEDULE = 2;

QString valueKey(const AppenderKindTraits &traits, const char *value)
{
    return QLatin1String(traits.subKey) + QLatin1String("//") + QLatin1String(value);
}

std::unique_ptr<AppenderInfo> recordOf(AppenderKind kind)
{
    auto record = std::make_unique<AppenderInfo>();
    record->setAppenderName(QString::fromLatin1(traitsOf(kind).className));
    return record;
}

} // namespace

std::unique_ptr<AppenderInfo> readAppenderInfo(const QSettings &logging, AppenderKind kind,
                                               const std::optional<QString> &defaultFileName)
{
    using common::intValue;
    using common::stringValue;
    const AppenderKindTraits &traits = traitsOf(kind);
    // childGroups() lists only the groups directly below the current one, so the settings must
    // already stand at the group that holds the appenders. Writing takes a prefix instead.
    if (!logging.childGroups().contains(QLatin1String(traits.subKey)))
        return nullptr;
    auto record = recordOf(kind);
    record->setLayout(stringValue(logging, valueKey(traits, "layout"), QString::fromLatin1(PATTERN_LAYOUT)));
    // This fallback holds for every kind, Win32Debug included; its shorter pattern comes only from
    // standardAppenderInfo().
    record->setConversationPattern(stringValue(logging, valueKey(traits, "conversationPattern"),
                                               QString::fromLatin1(STANDARD_CONVERSION_PATTERN)));
    if (traits.hasFileName)
        record->setFileName(stringValue(logging, valueKey(traits, "filename"), defaultFileName));
    if (traits.hasMaxFileSize)
        record->setMaxFileSize(intValue(logging, valueKey(traits, "maxFileSize"), AppenderInfo::DEFAULT_MAX_FILE_SIZE));
    if (traits.hasSchedule)
        record->setSchedule(intValue(logging, valueKey(traits, "schedule"), STORED_DEFAULT_SCHEDULE));
    if (traits.hasMaxBackupIndex)
        record->setMaxBackupIndex(
            intValue(logging, valueKey(traits, "maxBackupIndex"), AppenderInfo::DEFAULT_MAX_BACKUP_INDEX));
    // Any number but 0 enables the appender; a missing value leaves it disabled.
    record->setEnabled(intValue(logging, valueKey(traits, "enabled"), 0) != 0);
    return record;
}

// The record comes back disabled, with the size and backup limits that AppenderInfo starts with;
// enabling it is up to the caller.
std::unique_ptr<AppenderInfo> standardAppenderInfo(AppenderKind kind, const std::optional<QString> &fileName)
{
    const AppenderKindTraits &traits = traitsOf(kind);
    auto record = recordOf(kind);
    record->setLayout(QString::fromLatin1(PATTERN_LAYOUT));
    record->setConversationPattern(QString::fromLatin1(
        kind == AppenderKind::Win32Debug ? DEBUG_OUTPUT_CONVERSION_PATTERN : STANDARD_CONVERSION_PATTERN));
    if (traits.hasFileName)
        record->setFileName(fileName);
    if (traits.hasSchedule)
        record->setSchedule(STANDARD_SCHEDULE);
    return record;
}

void writeAppenderInfo(QSettings &settings, const QString &prefix, AppenderKind kind, const AppenderInfo &record)
{
    const AppenderKindTraits &traits = traitsOf(kind);
    const auto key = [&](const char *value) { return common::settingsKey(prefix + valueKey(traits, value)); };
    const std::optional<QString> layout = record.getLayout();
    settings.setValue(key("layout"), layout.value_or(QString()));
    // Under another layout the pattern is not written, so one stored earlier stays in the settings
    // untouched.
    if (layout && layout->compare(QLatin1String(PATTERN_LAYOUT), Qt::CaseInsensitive) == 0)
        settings.setValue(key("conversationPattern"), record.getConversationPattern().value_or(QString()));
    settings.setValue(key("enabled"), record.isEnabled() ? 1 : 0);
    if (traits.hasFileName)
        settings.setValue(key("filename"), record.getFileName().value_or(QString()));
    if (traits.hasMaxFileSize)
        settings.setValue(key("maxFileSize"), record.getMaxFileSize());
    if (traits.hasMaxBackupIndex)
        settings.setValue(key("maxBackupIndex"), record.getMaxBackupIndex());
    if (traits.hasSchedule)
        settings.setValue(key("schedule"), record.getSchedule());
}

} // namespace quillmere::logging
