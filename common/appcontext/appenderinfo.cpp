/*
 * Holds one appender's settings behind a mutex and turns them into a live log4cplus appender.
 * Getters and setters go through read() and write(), which lock for a single field; snapshot()
 * takes the fields together. createAppender() works from such a snapshot: it looks up the factory
 * by class name, hands it the settings as text properties and then replaces the layout if the
 * record names a known one. Failures go to log4cplus's internal log and come back as a null
 * pointer.
 */
#include "appcontext/appenderinfo.h"

#include "appcontext/logtext.h"

#include <log4cplus/helpers/loglog.h>
#include <log4cplus/helpers/property.h>
#include <log4cplus/layout.h>
#include <log4cplus/spi/factory.h>

#include <QMutexLocker>

namespace quillmere::logging {

namespace {

const char *const CONFIGURE_ERROR = "PropertyConfigurator::configureAppenders()- ";

// The names log4cplus's daily rolling file appender knows, by schedule number.
const char *scheduleName(qint32 schedule)
{
    // The position is the stored number, so the order must not change: 1 is WEEKLY, 3 is
    // TWICE_DAILY.
    static const char *const names[] = {"MONTHLY", "WEEKLY", "DAILY", "TWICE_DAILY", "HOURLY", "MINUTELY"};
    // A number outside 0 to 5 gives null, and appenderProperties() then leaves the schedule out,
    // so that the appender class uses its own default.
    if (schedule < 0 || schedule >= static_cast<qint32>(std::size(names)))
        return nullptr;
    return names[schedule];
}

bool sameName(const std::optional<QString> &name, const char *expected)
{
    // An absent name matches nothing, and case is ignored.
    return name && name->compare(QLatin1String(expected), Qt::CaseInsensitive) == 0;
}

void reportError(const log4cplus::tstring &text)
{
    log4cplus::helpers::getLogLog().error(LOG4CPLUS_TEXT(CONFIGURE_ERROR) + text);
}

} // namespace

// The member pointer selects the field, so one locked body serves all getters. The lock ends with
// the call: two getters in a row may see the record before and after another thread's change.
template <class T>
T AppenderInfo::read(T Fields::*field) const
{
    QMutexLocker locker(&m_mutex);
    return m_fields.*field;
}

template <class T>
void AppenderInfo::write(T Fields::*field, const T &value)
{
    QMutexLocker locker(&m_mutex);
    m_fields.*field = value;
}

// One lock for all fields, so the copy never mixes values from before and after a single setter
// call, as separate getter calls could.
AppenderInfo::Fields AppenderInfo::snapshot() const
{
    QMutexLocker locker(&m_mutex);
    return m_fields;
}

std::optional<QString> AppenderInfo::getAppenderName() const
{
    return read(&Fields::appenderName);
}
std::optional<QString> AppenderInfo::getLayout() const
{
    return read(&Fields::layout);
}
std::optional<QString> AppenderInfo::getConversationPattern() const
{
    return read(&Fields::conversationPattern);
}
std::optional<QString> AppenderInfo::getFileName() const
{
    return read(&Fields::fileName);
}
qint32 AppenderInfo::getMaxFileSize() const
{
    return read(&Fields::maxFileSize);
}
qint32 AppenderInfo::getMaxBackupIndex() const
{
    return read(&Fields::maxBackupIndex);
}
qint32 AppenderInfo::getSchedule() const
{
    return read(&Fields::schedule);
}
bool AppenderInfo::isEnabled() const
{
    return read(&Fields::enabled);
}

// The name is not checked here; an unknown class shows up only when createAppender() finds no
// factory for it.
void AppenderInfo::setAppenderName(const std::optional<QString> &name)
{
    write(&Fields::appenderName, name);
}
void AppenderInfo::setLayout(const std::optional<QString> &layout)
{
    write(&Fields::layout, layout);
}
void AppenderInfo::setConversationPattern(const std::optional<QString> &pattern)
{
    write(&Fields::conversationPattern, pattern);
}
void AppenderInfo::setFileName(const std::optional<QString> &fileName)
{
    write(&Fields::fileName, fileName);
}
void AppenderInfo::setMaxFileSize(qint32 size)
{
    write(&Fields::maxFileSize, size);
}
void AppenderInfo::setMaxBackupIndex(qint32 index)
{
    write(&Fields::maxBackupIndex, index);
}
// Takes any number; the range is checked only when the appender is built.
void AppenderInfo::setSchedule(qint32 schedule)
{
    write(&Fields::schedule, schedule);
}
void AppenderInfo::setEnabled(bool enabled)
{
    write(&Fields::enabled, enabled);
}

// Each value is read under the other record's lock, which is released before this record's is
// taken. The copy as a whole is therefore not atomic: a thread reading this record meanwhile may
// find some new fields beside old ones.
void AppenderInfo::copyFrom(const AppenderInfo &other)
{
    if (&other == this)
        return;
    setAppenderName(other.getAppenderName());
    setConversationPattern(other.getConversationPattern());
    setEnabled(other.isEnabled());
    setFileName(other.getFileName());
    setLayout(other.getLayout());
    setMaxBackupIndex(other.getMaxBackupIndex());
    setMaxFileSize(other.getMaxFileSize());
    setSchedule(other.getSchedule());
}

namespace {

// The same properties are offered to every appender class, whether it uses them or not. Numbers
// travel as text, so the default size arrives as "10485760", which is 10 MiB.
log4cplus::helpers::Properties appenderProperties(const std::optional<QString> &fileName, qint32 maxFileSize,
                                                  qint32 maxBackupIndex, qint32 schedule)
{
    log4cplus::helpers::Properties properties;
    // Keeps what an earlier run logged; without it, opening the file would empty it.
    properties.setProperty(LOG4CPLUS_TEXT("Append"), LOG4CPLUS_TEXT("true"));
    // Writes each event out at once, so the last lines before a crash are not left in a buffer.
    properties.setProperty(LOG4CPLUS_TEXT("ImmediateFlush"), LOG4CPLUS_TEXT("true"));
    if (fileName)
        properties.setProperty(LOG4CPLUS_TEXT("File"), toLogText(*fileName));
    properties.setProperty(LOG4CPLUS_TEXT("MaxFileSize"), toLogText(QString::number(maxFileSize)));
    properties.setProperty(LOG4CPLUS_TEXT("MaxBackupIndex"), toLogText(QString::number(maxBackupIndex)));
    if (const char *name = scheduleName(schedule))
        properties.setProperty(LOG4CPLUS_TEXT("Schedule"), log4cplus::tstring(name));
    return properties;
}

// None when the record names no layout or one we do not know: the appender then
// keeps the layout its class starts with, which always prints something.
std::unique_ptr<log4cplus::Layout> createLayout(const std::optional<QString> &layout,
                                                const std::optional<QString> &pattern)
{
    if (!layout)
        return nullptr;
    if (sameName(layout, "log4cplus::PatternLayout"))
        return std::make_unique<log4cplus::PatternLayout>(toLogText(pattern.value_or(QString())));
    if (sameName(layout, "log4cplus::SimpleLayout"))
        return std::make_unique<log4cplus::SimpleLayout>();
    // False selects local time rather than GMT.
    if (sameName(layout, "log4cplus::TTCCLayout"))
        return std::make_unique<log4cplus::TTCCLayout>(false);
    log4cplus::helpers::getLogLog().warn(LOG4CPLUS_TEXT("Unknown layout class ") + toLogText(*layout)
                                         + LOG4CPLUS_TEXT(", keeping the appender's own layout"));
    return nullptr;
}

} // namespace

// Does not look at the enabled flag: a disabled record yields an appender just the same, so the
// caller has to check isEnabled() if it matters.
log4cplus::SharedAppenderPtr AppenderInfo::createAppender() const
{
    // Built from a copy, so that no lock of ours is held while log4cplus opens
    // files and writes its internal log.
    const Fields fields = snapshot();
    const log4cplus::tstring className = toLogText(fields.appenderName.value_or(QString()));
    // The registry owns the factory, so it is not deleted here.
    log4cplus::spi::AppenderFactory *factory = log4cplus::spi::getAppenderFactoryRegistry().get(className);
    if (factory == nullptr) {
        reportError(LOG4CPLUS_TEXT("Cannot find AppenderFactory: ") + className);
        return log4cplus::SharedAppenderPtr();
    }
    log4cplus::SharedAppenderPtr appender;
    try {
        // A factory can fail by throwing or by returning null. Both end as a null appender, so
        // callers have one case to test.
        appender = factory->createObject(
            appenderProperties(fields.fileName, fields.maxFileSize, fields.maxBackupIndex, fields.schedule));
    } catch (const std::exception &exception) {
        reportError(LOG4CPLUS_TEXT("Error while creating Appender: ") + LOG4CPLUS_C_STR_TO_TSTRING(exception.what()));
        return log4cplus::SharedAppenderPtr();
    }
    if (!appender) {
        reportError(LOG4CPLUS_TEXT("Failed to create appender: ") + className);
        return log4cplus::SharedAppenderPtr();
    }
    // Set only when a layout was made; passing null on would take away the one the appender
    // already has.
    if (auto layout = createLayout(fields.layout, fields.conversationPattern))
        appender->setLayout(std::move(layout));
    return appender;
}

} // namespace quillmere::logging
