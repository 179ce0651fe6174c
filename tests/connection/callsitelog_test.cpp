/*
 * Runs two logging helpers and checks that the captured line carries the file and line of the
 * test's own call, worked out from __LINE__ right after it.
 */
#include "connection/backpressure.h"
#include "connection/exceptionlog.h"
#include "connectiontesting.h"
#include "packet/unkownpacket.h"
#include "support/callsitecapture.h"
#include "zqntwaintunnel/syncedpacketqueue.h"

#include <gtest/gtest.h>

#include <stdexcept>

// The helpers that log on behalf of a thread name the line that called them, so
// that a log line leads to the thread's code and not to the helper.
namespace {

using namespace testing_support;

std::string at(const char *level, int line, const std::string &text)
{
    return CallSiteCapture::at(level, "callsitelog_test.cpp", line, text);
}

TEST(CallSiteLog, AThreadEndingOnAnExceptionIsLoggedAtTheCallingLine)
{
    CallSiteCapture site;
    quillmere::connection::runLoggingExceptions(site.logger, log4cplus::ERROR_LOG_LEVEL,
                                                [] { throw std::runtime_error("reader broke"); });
    // The call starts two lines above, so nothing may be inserted between them without changing
    // the 2.
    const int line = __LINE__ - 2;
    ASSERT_EQ(site.capture.lines().size(), 1u);
    // Only the beginning is compared, because the exception's details follow the position. The
    // level is FATAL although ERROR was passed in.
    EXPECT_EQ(site.capture.lines()[0].rfind(at("FATAL", line, ""), 0), 0u) << site.capture.lines()[0];
}

TEST(CallSiteLog, BackPressureWaitsAreLoggedAtTheCallingLine)
{
    CallSiteCapture site;
    quillmere::common::SyncedPacketQueue queue;
    const auto bytes = connectiontesting::packetBytes(0x00012345, 0);
    for (int i = 0; i < 11; ++i) {
        auto packet = connectiontesting::packetFrom(bytes);
        queue.push(packet);
    }
    // The event starts out set, so the wait ends after its first log line although nobody drains
    // the queue.
    const auto stop = platform::createEvent(platform::Event::Reset::Manual, true);
    quillmere::connection::waitForQueue(queue, std::nullopt, *stop, site.logger, "Waiting forwarder");
    const int line = __LINE__ - 1;
    // The queue length, 11, is appended directly to the caller's text.
    EXPECT_EQ(site.capture.lines(), std::vector<std::string>{at("PKDBG", line, "Waiting forwarder11")});
}

} // namespace
