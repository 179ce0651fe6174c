// The virtual data source in a host application, behind the stand-in DSM, with
// the real relay and the add-in stand-in answering its triplets from a script:
// what the source makes of the relay's identities, of the answers, of the
// notifications and of a tunnel that is refused or ends.
#include "hostapplication.h"
#include "platform/globalmemory.h"
#include "support/relayharness.h"
#include "support/wirebytes.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// A handle of the worker's, which means nothing on the host.
constexpr TW_UINT32 WorkerHandle = 0x7777;

wire::Bytes bytesOf(const void *structure, std::size_t size)
{
    const auto *begin = static_cast<const std::uint8_t *>(structure);
    return wire::Bytes(begin, begin + size);
}

// "TYPE=HEX" of the add-in's --answer: the answer payload DG, DAT, MSG, the
// return code and the data.
QString answer(TW_UINT16 DAT, TW_UINT16 MSG, TW_UINT16 returnCode, const wire::Bytes &data)
{
    wire::Bytes payload;
    wire::appendU32(payload, DG_CONTROL);
    wire::appendU16(payload, DAT);
    wire::appendU16(payload, MSG);
    wire::appendU16(payload, returnCode);
    payload.insert(payload.end(), data.begin(), data.end());
    return QStringLiteral("%1=%2").arg(DAT).arg(wire::hex(payload));
}

QString identityAnswer()
{
    TW_IDENTITY identity{};
    identity.Id = WorkerHandle;
    std::strcpy(identity.ProductName, "Scanner One");
    return answer(DAT_IDENTITY, MSG_OPENDS, TWRC_SUCCESS, bytesOf(&identity, sizeof identity));
}

// ICAP_PIXELTYPE as a one value of RGB, in the worker's container.
QString pixelTypeAnswer()
{
    wire::Bytes data;
    wire::appendU16(data, ICAP_PIXELTYPE);
    wire::appendU16(data, TWON_ONEVALUE);
    wire::appendU32(data, WorkerHandle);
    wire::appendU32(data, sizeof(TW_ONEVALUE));
    wire::appendU16(data, TWTY_UINT16);
    wire::appendU32(data, TWPT_RGB);
    return answer(DAT_CAPABILITY, MSG_GET, TWRC_SUCCESS, data);
}

QString userInterfaceAnswer()
{
    const TW_USERINTERFACE userInterface{0, 0, WorkerHandle};
    return answer(DAT_USERINTERFACE, MSG_ENABLEDS, TWRC_SUCCESS, bytesOf(&userInterface, sizeof userInterface));
}

QString statusAnswer(TW_UINT16 condition)
{
    const TW_STATUS status{condition, 0};
    return answer(DAT_STATUS, MSG_GET, TWRC_SUCCESS, bytesOf(&status, sizeof status));
}

QString pendingTransfersAnswer()
{
    const TW_PENDINGXFERS pending{0, 0};
    return answer(DAT_PENDINGXFERS, MSG_RESET, TWRC_SUCCESS, bytesOf(&pending, sizeof pending));
}

// An add-in that answers a whole session: open, a capability, enable with a
// transfer-ready notification before the answer, status, pending transfers, close.
QStringList scriptedSession()
{
    return {QStringLiteral("--source"), QStringLiteral("Acme/Flatbed/Scanner One"),
            QStringLiteral("--answer"), identityAnswer(),
            QStringLiteral("--answer"), pixelTypeAnswer(),
            QStringLiteral("--answer"), userInterfaceAnswer(),
            QStringLiteral("--answer"), statusAnswer(TWCC_SUCCESS),
            QStringLiteral("--answer"), pendingTransfersAnswer(),
            QStringLiteral("--notify"), QStringLiteral("%1=%2").arg(DAT_USERINTERFACE).arg(MSG_XFERREADY)};
}

class ScriptedTunnel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_environment.logRelayToConsole();
        m_environment.adoptInThisProcess();
    }

    void TearDown() override
    {
        m_application.reset();
        if (!HasFailure())
            return;
        showOutputOf({m_relay.get(), m_addin.get()});
    }

    // The add-in with these arguments, then the relay, then the application.
    void start(const QStringList &addinArguments)
    {
        m_addin = std::make_unique<ChildProcess>(buildProgram(QStringLiteral("zqnaddin-standin")), addinArguments,
                                                 m_environment.environment());
        ASSERT_TRUE(m_addin->waitForOutput(QStringLiteral("listening ZQNSCAN")));
        m_relay = std::make_unique<ChildProcess>(buildProgram(QStringLiteral("zqnrelay")), QStringList{},
                                                 m_environment.environment());
        ASSERT_TRUE(m_relay->waitForOutput(QStringLiteral("ConnectionServerPipe started on")));
        m_application = std::make_unique<HostApplication>();
    }

    RelayEnvironment m_environment;
    TwainSandbox m_host;
    std::unique_ptr<ChildProcess> m_addin;
    std::unique_ptr<ChildProcess> m_relay;
    std::unique_ptr<HostApplication> m_application;
};

} // namespace

TEST_F(ScriptedTunnel, OnlyTheSourcesTheRelayHoldsAreListedEachWithItsPrefixWithin33Characters)
{
    m_host.addVirtualSource(11);
    start({QStringLiteral("--source"), QStringLiteral("Acme/Flatbed/Scanner One"), QStringLiteral("--source"),
           QStringLiteral("Acme/Sheetfed/Sheetfeeder with a very long name")});
    // The relay made copies 1 to 10, but holds sources for 1 and 2 only; 11 is
    // no copy the relay makes.
    EXPECT_EQ(m_application->sourceNames(),
              (std::vector<std::string>{"[ZQN] Scanner One", "[ZQN] Sheetfeeder with a very lon"}));
}

TEST_F(ScriptedTunnel, ACopyTheRelayCannotWriteIsLoggedAndTheOtherSourcesAreStillServed)
{
    // A folder where copy 1 belongs: no user, root neither, can write it.
    ASSERT_TRUE(QDir(m_host.windowsDirectory()).mkpath(QStringLiteral("twain_32/zqnDs/zqnDS_1.ds")));
    start({QStringLiteral("--source"), QStringLiteral("Acme/Flatbed/Scanner One"), QStringLiteral("--source"),
           QStringLiteral("Acme/Sheetfed/Scanner Two")});
    // The relay prepares the directory before it serves data sources.
    EXPECT_TRUE(m_relay->output().contains(QStringLiteral(
        "Cannot update outdated virtual data source 'zqnDS_1.ds', because removing the old file failed!")))
        << m_relay->output().toStdString();
    EXPECT_EQ(m_application->sourceNames(), std::vector<std::string>{"[ZQN] Scanner Two"});
}

TEST_F(ScriptedTunnel, TripletsTravelAsPacketsAndTheirAnswersReachTheApplication)
{
    start(scriptedSession());
    ASSERT_EQ(m_application->open("[ZQN] Scanner One"), TWRC_SUCCESS);
    // The DSM's id stays, whatever identity the worker answers with.
    EXPECT_NE(TW_UINT32{m_application->source().Id}, WorkerHandle);
    EXPECT_EQ(productName(m_application->source()), "Scanner One");

    TW_CAPABILITY pixelType{ICAP_PIXELTYPE, TWON_DONTCARE16, 0};
    ASSERT_EQ(m_application->toSource(DG_CONTROL, DAT_CAPABILITY, MSG_GET, &pixelType), TWRC_SUCCESS);
    EXPECT_EQ(TW_UINT16{pixelType.ConType}, TWON_ONEVALUE);
    // The container is the host's own block with the worker's bytes.
    ASSERT_NE(TW_HANDLE{pixelType.hContainer}, WorkerHandle);
    ASSERT_EQ(GlobalSize(pixelType.hContainer), sizeof(TW_ONEVALUE));
    TW_ONEVALUE value{};
    std::memcpy(&value, GlobalLock(pixelType.hContainer), sizeof value);
    GlobalUnlock(pixelType.hContainer);
    GlobalFree(pixelType.hContainer);
    EXPECT_EQ(TW_UINT16{value.ItemType}, TWTY_UINT16);
    EXPECT_EQ(TW_UINT32{value.Item}, static_cast<TW_UINT32>(TWPT_RGB));

    TW_USERINTERFACE userInterface{0, 0, m_application->window()};
    ASSERT_EQ(m_application->enable(userInterface), TWRC_SUCCESS);
    EXPECT_EQ(TW_HANDLE{userInterface.hParent}, m_application->window());
    EXPECT_EQ(m_application->condition(), TWCC_SUCCESS);
    EXPECT_EQ(m_application->waitForNotification(), MSG_XFERREADY);

    TW_PENDINGXFERS pending{1, 0};
    EXPECT_EQ(m_application->toSource(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending), TWRC_SUCCESS);
    EXPECT_EQ(TW_UINT16{pending.Count}, 0);
    EXPECT_EQ(m_application->disable(), TWRC_SUCCESS);
    EXPECT_EQ(m_application->close(), TWRC_SUCCESS);
    // The source ended its tunnel: the add-in saw the destroy.
    EXPECT_TRUE(m_addin->waitForOutput(QStringLiteral("type=0x2ffff")));
    // Each triplet was one packet: the open, the capability, enable, status,
    // pending transfers, disable and close.
    EXPECT_EQ(m_addin->countOutput(QStringLiteral("packet type=0x3 ")), 2);
    EXPECT_EQ(m_addin->countOutput(QStringLiteral("packet type=0x9 ")), 2);
    EXPECT_EQ(m_addin->countOutput(QStringLiteral("packet type=0x1 ")), 1);
}

TEST_F(ScriptedTunnel, ARefusedTunnelFailsTheOpenWithTheDeviceOffline)
{
    // The add-in cannot start a worker, so it refuses every tunnel.
    start({QStringLiteral("--source"), QStringLiteral("Acme/Flatbed/Scanner One"), QStringLiteral("--worker"),
           QStringLiteral("/nonexistent/zqnagent")});
    EXPECT_EQ(m_application->open("[ZQN] Scanner One"), TWRC_FAILURE);
    EXPECT_EQ(m_application->condition(false), TWCC_CHECKDEVICEONLINE);
}

// How the tunnel ends while the source is enabled: the client ends it when the
// next call comes (a destroy), or the relay goes away (the pipe breaks).
class TunnelEnd : public ScriptedTunnel, public ::testing::WithParamInterface<bool>
{
};

TEST_P(TunnelEnd, FailsTheCallThatNeedsTheWorkerAndAsksTheApplicationToClose)
{
    const bool relayGoes = GetParam();
    QStringList arguments = scriptedSession();
    if (!relayGoes)
        arguments << QStringLiteral("--destroy-on") << QString::number(DAT_PENDINGXFERS);
    start(arguments);
    ASSERT_EQ(m_application->open("[ZQN] Scanner One"), TWRC_SUCCESS);
    TW_USERINTERFACE userInterface{0, 0, m_application->window()};
    ASSERT_EQ(m_application->enable(userInterface), TWRC_SUCCESS);
    ASSERT_EQ(m_application->waitForNotification(), MSG_XFERREADY);
    if (relayGoes)
        m_relay->kill();

    TW_PENDINGXFERS pending{1, 0};
    EXPECT_EQ(m_application->toSource(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending), TWRC_FAILURE);
    EXPECT_EQ(m_application->condition(), TWCC_CHECKDEVICEONLINE);
    EXPECT_EQ(m_application->waitForNotification(), MSG_CLOSEDSREQ);
    TW_CAPABILITY capability{ICAP_PIXELTYPE, TWON_DONTCARE16, 0};
    EXPECT_EQ(m_application->toSource(DG_CONTROL, DAT_CAPABILITY, MSG_GET, &capability), TWRC_FAILURE);
    // Nothing remains to disable or to close on the other side: the
    // application reaches state 3 again.
    EXPECT_EQ(m_application->disable(), TWRC_SUCCESS);
    EXPECT_EQ(m_application->close(), TWRC_SUCCESS);
    EXPECT_EQ(m_application->toDsm(DAT_PARENT, MSG_CLOSEDSM, nullptr), TWRC_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(ScriptedTunnel, TunnelEnd, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "RelayGoes" : "ClientEndsIt";
                         });
