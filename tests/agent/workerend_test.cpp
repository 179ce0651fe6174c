// Whatever its data source, its peer or the system does, a worker ends, and the
// add-in goes on serving: a source that never returns from a call, a relay that
// leaves meanwhile, a worker told to end (SIGTERM) in the middle of a transfer.
#include "tripletexecution.h"

#include "platform/peersocket.h"
#include "support/processprobe.h"

#include <QFileInfo>
#include <gtest/gtest.h>

#include <signal.h>

namespace {

const QString enableHangs = QStringLiteral("1/0x9/0x502 hangs");

// A scanner whose enabling never returns: it runs a dialog that nobody closes.
class HungSource : public TripletExecution
{
protected:
    HungSource()
    {
        m_scannerSettings += QStringLiteral("HangTriplets=1/9/0x502\n");
        m_gracePeriodSeconds = 2;
    }

    void openAndHangInTheEnable()
    {
        ASSERT_EQ(u16At(call(DAT_IDENTITY, MSG_OPENDS, bytesOf(TW_IDENTITY{})), ReturnCodeOffset), TWRC_SUCCESS);
        const TW_USERINTERFACE userInterface{FALSE, FALSE, 0x4321};
        ASSERT_TRUE(send(DAT_USERINTERFACE, tripletPayload(DAT_USERINTERFACE, MSG_ENABLEDS, bytesOf(userInterface))));
        ASSERT_TRUE(scannerCalled(enableHangs));
    }
};

} // namespace

namespace {

// The same source with a worker that would wait for it for an hour.
class HungSourceWithPatientWorker : public HungSource
{
protected:
    HungSourceWithPatientWorker() { m_gracePeriodSeconds = 3600; }

    void TearDown() override
    {
        // Not reaped yet, so still ours: it would outlive the test by an hour.
        if (m_hungWorker > 0 && !m_addin->output().contains(QStringLiteral("worker ended id=501")))
            ::kill(m_hungWorker, SIGKILL);
        HungSource::TearDown();
    }

    pid_t m_hungWorker = 0;
};

} // namespace

TEST_F(HungSourceWithPatientWorker, TheAddinServesTheNextRelayWithoutWaitingForTheWorkerOfTheLastAndReapsItWhenItEnds)
{
    openAndHangInTheEnable();
    m_hungWorker = startedWorkers(*m_addin).value(0);
    ASSERT_GT(m_hungWorker, 0);

    // The relay goes, and comes back.
    m_relay->close();
    m_relay = std::make_unique<PacketPeer>(platform::PeerSocket::connectChannel("ZQNSCAN"));
    ASSERT_TRUE(m_addin->waitForCount(QStringLiteral("connected channel"), 2)) << "the add-in waits for the worker";
    m_remoteId = openConnection(RelayConnection);
    ASSERT_NE(m_remoteId, 0u);
    EXPECT_EQ(u16At(call(DAT_IDENTITY, MSG_GET), ReturnCodeOffset), TWRC_SUCCESS);

    ASSERT_FALSE(m_addin->output().contains(QStringLiteral("worker ended id=501")));
    ASSERT_EQ(::kill(m_hungWorker, SIGKILL), 0);
    EXPECT_TRUE(m_addin->waitForOutput(QStringLiteral("worker ended id=501 code=-1")));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/proc/%1").arg(m_hungWorker))) << "reaped";
}

