/*
 * Carries a log4cplus event in a packet and replays it at the other end. buildFromEvent writes the
 * fields in a fixed order, numbers big-endian and texts as UTF-16 behind a unit count, and decode
 * reads them in the same order, so both must change together. replay decodes the event, drops it
 * if a field is missing or malformed, and passes it to a local logger if that logger's level
 * admits it.
 */
#include "packet/loggingpacket.h"

#include <log4cplus/helpers/loglog.h>
#include <log4cplus/helpers/timehelper.h>
#include <log4cplus/logger.h>

#include <QString>

#include <optional>
#include <vector>

namespace quillmere::packet {

namespace {

constexpr std::uint8_t CHARACTER_SIZE = 2; // UTF-16
const char SERVER_NAME[] = "wk";
// Every text but the message is held to this many units, so that the message
// always finds room and no field is ever left out.
constexpr int MAX_SHORT_TEXT_UNITS = 1024;
// Character size, nine counts or numbers before the message, and the numbers and
// counts after it, with the short texts at their longest.
constexpr std::size_t FIXED_BYTES = 1 + 4 * 10 + 2 * 2 + 4 * 2 * MAX_SHORT_TEXT_UNITS;
// The sum is 1 + 40 + 4 + 8192 = 8237 bytes. Staying below the capacity keeps the subtraction for
// the message in buildFromEvent from wrapping.
static_assert(FIXED_BYTES < LoggingPacket::SocketBufferCapacity);

// Takes the text as UTF-8, matching toStdString in decodeEvent, and needs a log4cplus build whose
// tstring is std::string.
QString fromLogText(const log4cplus::tstring &text)
{
    return QString::fromStdString(text);
}

// The first `maxUnits` units of the text, never ending in half a surrogate pair.
QString shortened(const QString &text, int maxUnits)
{
    if (text.size() <= maxUnits)
        return text;
    // If unit 1023 of a longer text opens a surrogate pair, a limit of 1024 keeps 1023 units. The
    // test for zero stops at() from being called with -1.
    const int keep = maxUnits > 0 && text.at(maxUnits - 1).isHighSurrogate() ? maxUnits - 1 : maxUnits;
    return text.left(keep);
}

class SocketBufferWriter
{
public:
    void appendByte(std::uint8_t value) { m_bytes.push_back(value); }

    void appendInt(std::uint32_t value)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            m_bytes.push_back(static_cast<std::uint8_t>(value >> shift));
    }

    void appendString(const QString &text)
    {
        // The count is in UTF-16 units, not bytes: "wk" is written as a count of 2 and four bytes
        // of text, eight bytes in all.
        appendInt(static_cast<std::uint32_t>(text.size()));
        for (const QChar unit : text) {
            m_bytes.push_back(static_cast<std::uint8_t>(unit.unicode() >> 8));
            m_bytes.push_back(static_cast<std::uint8_t>(unit.unicode()));
        }
    }

    std::size_t size() const { return m_bytes.size(); }
    const std::vector<std::uint8_t> &bytes() const { return m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
};

// Reads what a peer sent: every count is checked against the bytes left.
class SocketBufferReader
{
public:
    SocketBufferReader(const std::uint8_t *data, std::size_t size)
        : m_data(data)
        , m_size(size)
    {}

    std::optional<std::uint8_t> readByte()
    {
        // The position moves only after a successful check, so it never passes m_size and the
        // subtraction cannot wrap.
        if (m_size - m_position < 1)
            return std::nullopt;
        return m_data[m_position++];
    }

    std::optional<std::uint32_t> readInt()
    {
        if (m_size - m_position < 4)
            return std::nullopt;
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value = value << 8 | m_data[m_position++];
        return value;
    }

    std::optional<QString> readString()
    {
        const std::optional<std::uint32_t> units = readInt();
        // Halving the bytes left, rather than doubling the count, avoids overflow, and it bounds
        // the allocation by what has arrived: with 9 bytes left, at most 4 units pass.
        if (!units || *units > (m_size - m_position) / 2)
            return std::nullopt;
        QString text(static_cast<int>(*units), Qt::Uninitialized);
        for (QChar &unit : text) {
            unit = QChar(static_cast<char16_t>(m_data[m_position] << 8 | m_data[m_position + 1]));
            m_position += 2;
        }
        return text;
    }

private:
    const std::uint8_t *m_data;
    std::size_t m_size;
    std::size_t m_position = 0;
};

struct DecodedEvent
{
    QString loggerName;
    log4cplus::LogLevel level;
    QString ndc;
    QString message;
    QString thread;
    std::uint32_t seconds;
    std::uint32_t microseconds;
    QString file;
    std::int32_t line;
};

std::optional<DecodedEvent> decode(SocketBufferReader &reader)
{
    // The reads go on after a failure without reaching past the data; the single test below then
    // refuses the whole event.
    const auto characterSize = reader.readByte();
    const auto serverName = reader.readString();
    const auto loggerName = reader.readString();
    const auto level = reader.readInt();
    const auto ndc = reader.readString();
    const auto message = reader.readString();
    const auto thread = reader.readString();
    const auto seconds = reader.readInt();
    const auto microseconds = reader.readInt();
    const auto file = reader.readString();
    const auto line = reader.readInt();
    // A missing character size compares unequal too, since an empty optional differs from every
    // value.
    if (characterSize != CHARACTER_SIZE || !serverName || !loggerName || !level || !ndc || !message || !thread
        || !seconds || !microseconds || !file || !line)
        return std::nullopt;
    // An event from a worker shows "wk" and the worker thread's NDC.
    QString fullNdc = *ndc;
    // With the NDC "job" this gives "wk - job", and with an empty NDC just "wk".
    if (!serverName->isEmpty())
        fullNdc = ndc->isEmpty() ? *serverName : *serverName + QStringLiteral(" - ") + *ndc;
    // Level and line travel as unsigned numbers; the casts bring a negative value back, 0xFFFFFFFF
    // becoming -1.
    return DecodedEvent{*loggerName,
                        static_cast<log4cplus::LogLevel>(static_cast<std::int32_t>(*level)),
                        fullNdc,
                        *message,
                        *thread,
                        *seconds,
                        *microseconds,
                        *file,
                        static_cast<std::int32_t>(*line)};
}

} // namespace

std::unique_ptr<BasePacket> LoggingPacket::clone() const
{
    return copyAs<LoggingPacket>();
}

void LoggingPacket::buildFromEvent(const log4cplus::spi::InternalLoggingEvent &event)
{
    const log4cplus::helpers::Time &time = event.getTimestamp();
    SocketBufferWriter writer;
    writer.appendByte(CHARACTER_SIZE);
    writer.appendString(QString::fromLatin1(SERVER_NAME));
    writer.appendString(shortened(fromLogText(event.getLoggerName()), MAX_SHORT_TEXT_UNITS));
    writer.appendInt(static_cast<std::uint32_t>(event.getLogLevel()));
    writer.appendString(shortened(fromLogText(event.getNDC()), MAX_SHORT_TEXT_UNITS));
    const QString thread = shortened(fromLogText(event.getThread()), MAX_SHORT_TEXT_UNITS);
    const QString file = shortened(fromLogText(event.getFile()), MAX_SHORT_TEXT_UNITS);
    // The message takes what the fields after it leave.
    const std::size_t after =
        4 + 2 * static_cast<std::size_t>(thread.size()) + 4 + 4 + 4 + 2 * static_cast<std::size_t>(file.size()) + 4;
    // With the four short texts empty, 21 bytes are already written, the message's count takes 4
    // and the later fields take 20, which leaves (capacity - 45) / 2 units; an odd byte stays
    // unused.
    const std::size_t messageUnits = (SocketBufferCapacity - writer.size() - 4 - after) / 2;
    writer.appendString(shortened(fromLogText(event.getMessage()), static_cast<int>(messageUnits)));
    writer.appendString(thread);
    writer.appendInt(static_cast<std::uint32_t>(log4cplus::helpers::to_time_t(time)));
    writer.appendInt(static_cast<std::uint32_t>(log4cplus::helpers::microseconds_part(time)));
    writer.appendString(file);
    writer.appendInt(static_cast<std::uint32_t>(event.getLine()));
    build(0, writer.bytes().data(), writer.size(), false);
}

std::unique_ptr<log4cplus::spi::InternalLoggingEvent> LoggingPacket::decodeEvent() const
{
    SocketBufferReader reader(getPayloadData(), getPayloadLength());
    const std::optional<DecodedEvent> decoded = decode(reader);
    if (!decoded) {
        log4cplus::helpers::getLogLog().error(LOG4CPLUS_TEXT("LoggingPacket: malformed log event dropped"));
        return nullptr;
    }
    // Seconds are unsigned on the wire, so that 2038 does not wrap them.
    const log4cplus::helpers::Time time = log4cplus::helpers::from_time_t(static_cast<time_t>(decoded->seconds))
                                          + std::chrono::microseconds(decoded->microseconds);
    // The packet holds one thread name, which fills both thread arguments; the diagnostic context
    // map and the function name stay empty.
    const log4cplus::tstring thread = decoded->thread.toStdString();
    return std::make_unique<log4cplus::spi::InternalLoggingEvent>(
        decoded->loggerName.toStdString(), decoded->level, decoded->ndc.toStdString(),
        log4cplus::MappedDiagnosticContextMap(), decoded->message.toStdString(), thread, thread, time,
        decoded->file.toStdString(), decoded->line, log4cplus::tstring());
}

void LoggingPacket::replay(ReplayLoggers &loggers) const
{
    const std::unique_ptr<log4cplus::spi::InternalLoggingEvent> event = decodeEvent();
    if (!event)
        return;
    const log4cplus::Logger logger = loggers.loggerFor(event->getLoggerName());
    // forcedLog does not test the level itself, so the check here is what applies the local
    // settings.
    if (logger.isEnabledFor(event->getLogLevel()))
        logger.forcedLog(*event);
}

} // namespace quillmere::packet
