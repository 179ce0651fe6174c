// The start-up handshake against an add-in played on a socket pair.
#include "connection/connectiontcpip.h"
#include "helpers/startuphandshake.h"
#include "packet/loggingpacket.h"
#include "platform/peersocket.h"
#include "platform/terminationrequest.h"
#include "support/socketpair.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <log4cplus/spi/loggingevent.h>

#include <optional>
#include <vector>

using quillmere::connection::ConnectionBase;

TEST(StartupHandshake, ARequestToEndIsSeenWhileTheAddinStillHasMoreToSay)
{
    QTemporaryDir settings;
    for (const char *variable : {"ZQN_MACHINE_SETTINGS", "ZQN_USER_SETTINGS", "ZQN_APPDATA_DIR"})
        qputenv(variable, settings.path().toUtf8());

    auto ends = testing_support::createSocketPair(platform::Handle::Kind::Stream);
    ASSERT_TRUE(ends.first.isValid());
    quillmere::connection::ConnectionTcpIp tunnel;
    tunnel.initConnection(ends.first);
    tunnel.setShutdownEvent(platform::terminationRequestEvent());

    // Everything the add-in says is there before the relay reads: no read waits.
    const log4cplus::spi::InternalLoggingEvent event("addin", log4cplus::WARN_LOG_LEVEL, "still starting", __FILE__,
                                                     __LINE__);
    quillmere::packet::LoggingPacket packet;
    packet.buildFromEvent(event);
    constexpr int Events = 20;
    for (int sent = 0; sent < Events; ++sent)
        ASSERT_TRUE(platform::sendAll(ends.second, packet.getData(), packet.getLength()));
    platform::terminationRequestEvent()->set();

    std::optional<QString> redirection;
    EXPECT_THROW(receiveDS(tunnel, 1, redirection), ConnectionBase::ConnectionShutdownException);
    // It stopped after the packet in hand, not once the add-in fell silent.
    tunnel.setShutdownEvent(nullptr);
    EXPECT_TRUE(tunnel.readPacket(0).packet);
}
