/*
 * Checks how a log event is coded into a LoggingPacket, decoded from the bytes and replayed into
 * the local loggers. Most replay tests build a packet from an event, clone it, replay the clone
 * and read what a capturing appender on the root logger received. Others look at the payload
 * itself or hand in damaged bytes. Since loggers live as long as the process, the tests use names
 * of their own where the level or the existence of a logger matters.
 */
#include "packet/loggingpacket.h"

#include "support/capturingappender.h"

#include <gtest/gtest.h>

#include <log4cplus/helpers/timehelper.h>
#include <log4cplus/logger.h>

#include <QString>

using namespace testing_support;
using log4cplus::spi::InternalLoggingEvent;
using quillmere::packet::LoggingPacket;

namespace {

// The fraction is not zero, so a packet that lost the part below a second would fail the
// comparisons.
const log4cplus::helpers::Time SENT_AT =
    log4cplus::helpers::from_time_t(1700000000) + std::chrono::microseconds(123456);

InternalLoggingEvent event(const std::string &logger, log4cplus::LogLevel level, const std::string &ndc,
                           const std::string &message, const std::string &file = "f.cpp",
                           const log4cplus::helpers::Time &time = SENT_AT)
{
    return InternalLoggingEvent(logger, level, ndc, log4cplus::MappedDiagnosticContextMap(), message, "7", "7", time,
                                file, 42, "ignored");
}

std::vector<std::uint8_t> payloadOf(const LoggingPacket &packet)
{
    return std::vector<std::uint8_t>(packet.getPayloadData(), packet.getPayloadData() + packet.getPayloadLength());
}

// Skips the encoder, so a test can pass in bytes that no sender would produce.
void replayPayload(const std::vector<std::uint8_t> &payload)
{
    LoggingPacket packet;
    packet.build(0, payload.data(), payload.size(), false);
    packet.replay();
}

TEST(LoggingPacket, CodesEveryFieldBigEndianInUtf16)
{
    LoggingPacket packet;
    // "é" and a character outside the basic plane (two units).
    packet.buildFromEvent(event("L", 20000, "", "\xC3\xA9\xF0\x9D\x84\x9E"));

    // Each string is a 4-byte count followed by its 16-bit units. The count is in units, not
    // bytes: the 6 UTF-8 bytes of the message become 3 units, 00E9 and the pair D834 DD1E.
    const std::vector<std::uint8_t> expected = {
        0x02, // character size
        0x00, 0x00, 0x00, 0x02, 0x00, 0x77, 0x00, 0x6B, // server name "wk"
        0x00, 0x00, 0x00, 0x01, 0x00, 0x4C, // logger "L"
        0x00, 0x00, 0x4E, 0x20, // level 20000
        0x00, 0x00, 0x00, 0x00, // NDC ""
        0x00, 0x00, 0x00, 0x03, 0x00, 0xE9, 0xD8, 0x34, 0xDD, 0x1E, // message
        0x00, 0x00, 0x00, 0x01, 0x00, 0x37, // thread "7"
        0x65, 0x53, 0xF1, 0x00, // seconds 1700000000
        0x00, 0x01, 0xE2, 0x40, // microseconds 123456
        0x00, 0x00, 0x00, 0x05, 0x00, 0x66, 0x00, 0x2E, 0x00, 0x63, 0x00, 0x70, 0x00, 0x70, // file "f.cpp"
        0x00, 0x00, 0x00, 0x2A, // line 42
    };
    EXPECT_EQ(payloadOf(packet), expected);
    EXPECT_EQ(packet.getType(), 0x0003FFFFu);
    EXPECT_EQ(packet.getVersion(), 2u);
    EXPECT_EQ(packet.getTunnelConnectionID(), 0u);
    EXPECT_EQ(packet.getRemoteConnectionID(), 0u);
    EXPECT_EQ(packet.getPacketNumber(), 0u);
}

class Replay : public testing::Test
{
protected:
    void SetUp() override
    {
        // The fixture keeps its own reference next to the one held by the root logger, so the
        // events can still be read if the logger lets go of the appender.
        m_appender = new CapturingAppender();
        log4cplus::Logger::getRoot().addAppender(log4cplus::SharedAppenderPtr(m_appender.get()));
        // With the root logger fully open, an event is dropped only where a named logger has a
        // stricter level.
        log4cplus::Logger::getRoot().setLogLevel(log4cplus::TRACE_LOG_LEVEL);
    }
    // The root logger outlives the test, so its appender must be taken off before the next one
    // runs.
    void TearDown() override { log4cplus::Logger::getRoot().removeAllAppenders(); }

    static void replay(const InternalLoggingEvent &sent,
                       quillmere::packet::ReplayLoggers &loggers = quillmere::packet::ReplayLoggers::process())
    {
        LoggingPacket packet;
        packet.buildFromEvent(sent);
        // What the relay receives is a copy made from the bytes alone.
        std::unique_ptr<quillmere::packet::BasePacket> received = packet.clone();
        static_cast<LoggingPacket &>(*received).replay(loggers);
    }

    log4cplus::helpers::SharedObjectPtr<CapturingAppender> m_appender;
};

TEST_F(Replay, LogsTheEventAsSentWithTheServerNameInItsContext)
{
    replay(event("Worker.Read", 40000, "worker read", "line one\nline two"));
    replay(event("Worker.Read", 10000, "", "second"));

    const std::vector<CapturedEvent> events = m_appender->events();
    ASSERT_EQ(events.size(), 2u);
    const InternalLoggingEvent &first = events[0].event;
    EXPECT_EQ(first.getLoggerName(), "Worker.Read");
    EXPECT_EQ(first.getLogLevel(), 40000);
    // The server name is put in front of the sender's NDC. With an empty NDC it stands alone,
    // without the separator, as the second event shows.
    EXPECT_EQ(first.getNDC(), "wk - worker read");
    EXPECT_EQ(first.getMessage(), "line one\nline two");
    EXPECT_EQ(first.getThread(), "7");
    EXPECT_EQ(first.getTimestamp(), SENT_AT);
    EXPECT_EQ(first.getFile(), "f.cpp");
    EXPECT_EQ(first.getLine(), 42);
    EXPECT_EQ(first.getFunction(), "");
    EXPECT_EQ(events[1].event.getNDC(), "wk");
}

// The seconds are unsigned on the wire: an event sent after January 2038 keeps
// its time instead of turning into one of 1901.
TEST_F(Replay, KeepsATimeAfter2038)
{
    // 4102444800 is above 2147483647, the largest signed 32-bit value, but below 4294967296, so it
    // fits only if the field is read as unsigned.
    const log4cplus::helpers::Time in2100 = log4cplus::helpers::from_time_t(4102444800) + std::chrono::microseconds(7);
    replay(event("Worker.Read", 20000, "", "late", "f.cpp", in2100));

    const std::vector<CapturedEvent> events = m_appender->events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event.getTimestamp(), in2100);
}

TEST_F(Replay, FollowsTheLevelOfTheLocalLogger)
{
    log4cplus::Logger::getInstance("quiet").setLogLevel(log4cplus::WARN_LOG_LEVEL);
    replay(event("quiet", 20000, "", "dropped"));
    // 30000 is WARN itself; an event exactly at the level of the logger passes.
    replay(event("quiet", 30000, "", "kept"));
    // A name this process never used inherits the root logger's level and appenders.
    replay(event("never.used.before", 5000, "", "inherited"));

    const std::vector<CapturedEvent> events = m_appender->events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].event.getMessage(), "kept");
    EXPECT_EQ(events[1].event.getMessage(), "inherited");
}

// One replayed event, whether its line should arrive, and whether a logger of that name should
// exist once all the events have been replayed.
struct NamedReplay
{
    const char *logger;
    log4cplus::LogLevel level;
    bool logged;
    bool hasOwnLogger;
};

// A peer chooses the logger names, and every logger lives as long as the
// process: past the limit, a new name goes through the nearest logger that
// exists, which decides as the new one would have, and its line keeps the name.
TEST_F(Replay, OnlySoManyNewNamesGetLoggersAndEveryLineKeepsItsName)
{
    log4cplus::Logger::getInstance("peer").setLogLevel(log4cplus::WARN_LOG_LEVEL);
    // Room for one new name. "limit.first" takes it, so "limit.second" goes through the root
    // logger, and the two "peer.component" names go through "peer", which drops 20000 and passes
    // 30000. "peer" was created above and does not use up the limit.
    quillmere::packet::ReplayLoggers loggers(1);
    const NamedReplay replays[] = {
        {"limit.first", 20000, true, true},
        {"limit.second", 20000, true, false},
        {"peer.component.third", 20000, false, false}, // "peer" is quiet below WARN
        {"peer.component.fourth", 30000, true, false},
        {"limit.first", 20000, true, true},
        {"peer", 30000, true, true},
    };
    std::vector<std::string> expectedNames;
    for (const NamedReplay &r : replays) {
        replay(event(r.logger, r.level, "", "text"), loggers);
        if (r.logged)
            expectedNames.push_back(r.logger);
    }

    std::vector<std::string> names;
    for (const CapturedEvent &captured : m_appender->events())
        names.push_back(captured.event.getLoggerName());
    EXPECT_EQ(names, expectedNames);
    // exists() only looks a name up and does not create the logger, so the check cannot alter its
    // own result.
    for (const NamedReplay &r : replays)
        EXPECT_EQ(log4cplus::Logger::exists(r.logger), r.hasOwnLogger) << r.logger;
}

TEST_F(Replay, AnOversizedMessageIsShortenedAndTheFieldsAfterItSurvive)
{
    // The cut must not split the surrogate pair that straddles it.
    std::string message(20000, 'a');
    // Each of these characters takes 4 bytes in UTF-8 and 2 units in UTF-16, so the message comes
    // to 20000 + 10000 = 30000 units.
    for (int i = 0; i < 5000; ++i)
        message += "\xF0\x9D\x84\x9E";
    LoggingPacket packet;
    packet.buildFromEvent(
        event(std::string(5000, 'n'), 20000, std::string(5000, 'x'), message, std::string(3000, 'f')));
    ASSERT_LE(packet.getPayloadLength(), LoggingPacket::SocketBufferCapacity);

    const std::unique_ptr<InternalLoggingEvent> received = packet.decodeEvent();
    ASSERT_TRUE(received);
    EXPECT_EQ(received->getLoggerName(), std::string(1024, 'n'));
    // The limit of 1024 applies to the sender's NDC alone; the server name is added in front of
    // it.
    EXPECT_EQ(received->getNDC(), "wk - " + std::string(1024, 'x'));
    EXPECT_EQ(received->getThread(), "7");
    EXPECT_EQ(received->getFile(), std::string(1024, 'f'));
    EXPECT_EQ(received->getLine(), 42);
    EXPECT_EQ(received->getTimestamp(), SENT_AT);
    const QString text = QString::fromStdString(received->getMessage());
    EXPECT_GT(text.size(), 10000);
    // What arrives must be an exact beginning of the message, so nothing was replaced or added at
    // the cut.
    EXPECT_TRUE(message.compare(0, received->getMessage().size(), received->getMessage()) == 0);
    EXPECT_FALSE(text.back().isHighSurrogate());
}

TEST_F(Replay, AMalformedPayloadIsDroppedWithoutReadingPastIt)
{
    LoggingPacket sent;
    sent.buildFromEvent(event("L", 20000, "ndc", "message"));
    const std::vector<std::uint8_t> whole = payloadOf(sent);

    testing::internal::CaptureStderr();
    // Tries every length short of the whole payload, so the cut falls once inside or between each
    // of the fields.
    for (std::size_t length = 1; length < whole.size(); ++length)
        replayPayload(std::vector<std::uint8_t>(whole.begin(), whole.begin() + length));
    // The count of the logger name starts at offset 9, after the size byte and the 8 bytes of
    // "wk". Changing byte 10 makes it 0x007F0001, far more units than the payload holds.
    std::vector<std::uint8_t> hugeCount = whole;
    hugeCount[10] = 0x7F; // the logger name claims two billion units
    replayPayload(hugeCount);
    std::vector<std::uint8_t> narrow = whole;
    narrow[0] = 1; // a peer coding one byte per character
    replayPayload(narrow);
    const std::string diagnostics = testing::internal::GetCapturedStderr();

    EXPECT_TRUE(m_appender->events().empty());
    EXPECT_NE(diagnostics.find("LoggingPacket: malformed log event dropped"), std::string::npos);
}

// A packet that was never built has no payload at all. That is reported to the caller as an
// exception, unlike a malformed payload, which is dropped with a diagnostic.
TEST(LoggingPacketWithoutBuffer, ReplayThrows)
{
    LoggingPacket packet;
    EXPECT_THROW(packet.replay(), quillmere::packet::BasePacket::PacketException);
}

} // namespace
