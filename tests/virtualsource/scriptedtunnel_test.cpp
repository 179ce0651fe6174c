// The virtual data source in a host application, behind the stand-in DSM, with
// the real relay and the add-in stand-in answering its triplets from a script:
// what the source makes of the relay's identities, of the answers, of the
// notifications and of a tunnel that is refused or ends.
#include "hostapplication.h"
#include "imaging/packeddib.h"
#include "imaging/tiffcodec.h"
#include "pageimage.h"
#include "platform/globalmemory.h"
#include "support/loggercapture.h"
#include "support/compressedzeros.h"
#include "support/damagedstrips.h"
#include "support/processprobe.h"
#include "support/relayharness.h"
#include "support/scopedenvironmentvariable.h"
#include "support/wirebytes.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include <unistd.h>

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

// ICAP_PIXELTYPE as a one value, RGB unless said otherwise, in the worker's container.
QString pixelTypeAnswer(TW_UINT32 pixelType = TWPT_RGB)
{
    wire::Bytes data;
    wire::appendU16(data, ICAP_PIXELTYPE);
    wire::appendU16(data, TWON_ONEVALUE);
    wire::appendU32(data, WorkerHandle);
    wire::appendU32(data, sizeof(TW_ONEVALUE));
    wire::appendU16(data, TWTY_UINT16);
    wire::appendU32(data, pixelType);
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

// A hostile client: what its answers make the source do to the application.
// Each case leaves the application with the right answer or a clear TWAIN
// failure, its own data as it was, no file outside the host's temporary
// folder touched, and this process (the application) within a few MiB of
// where it started.
namespace {

#ifdef ZQN_SANITIZER_BUILD
// The sanitizer keeps freed memory in its quarantine for a while.
constexpr long long ResidentSlackKiB = 24 * 1024;
#else
constexpr long long ResidentSlackKiB = 4 * 1024;
#endif

long long residentKiB()
{
    return testing_support::ProcessProbe(getpid()).residentKiB();
}

using wire::operator+;
using wire::u16;
using wire::u32;

// DG, DAT, MSG and the return code of an answer.
wire::Bytes answered(TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_UINT16 returnCode)
{
    return u32(DG) + u16(DAT) + u16(MSG) + u16(returnCode);
}

wire::Bytes partFields(std::uint32_t index, std::uint32_t count, std::uint32_t size, std::uint32_t total)
{
    return u32(index) + u32(count) + u32(size) + u32(total);
}

QString scripted(TW_UINT16 DAT, const wire::Bytes &payload)
{
    return QStringLiteral("%1=%2").arg(DAT).arg(wire::hex(payload));
}

// The page as the test scanner's data source hands it over.
wire::Bytes bitmapOf(const PageImage &page)
{
    const HGLOBAL block = page.nativeImage();
    const auto *bytes = static_cast<const std::uint8_t *>(GlobalLock(block));
    wire::Bytes bitmap(bytes, bytes + GlobalSize(block));
    GlobalUnlock(block);
    GlobalFree(block);
    return bitmap;
}

// A small grey page.
wire::Bytes smallBitmap()
{
    return bitmapOf(PageImage(17, 13, 100, TWPT_GRAY, 1));
}

// The bitmap's TIFF file, as the worker compresses it; empty when it cannot be.
wire::Bytes tiffOf(const wire::Bytes &bitmap)
{
    const auto dib = quillmere::imaging::PackedDib::read(bitmap.data(), bitmap.size());
    return dib ? quillmere::imaging::TiffCodec::encode(*dib, 85) : wire::Bytes();
}

// A native transfer's answer of one part: the bitmap, with its size in front.
wire::Bytes nativeAnswer(const wire::Bytes &bitmap)
{
    return partFields(1, 1, 0, 0) + u16(0) + answered(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, TWRC_XFERDONE)
           + u32(static_cast<std::uint32_t>(bitmap.size())) + bitmap;
}

// The same, compressed: the TIFF file, with the size announced for its bitmap in front.
wire::Bytes compressedNativeAnswer(std::uint32_t announced, const wire::Bytes &tiff)
{
    return partFields(1, 1, 0, 0) + u16(2) + answered(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, TWRC_XFERDONE)
           + u32(announced) + tiff;
}

QByteArray bytesOfFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeBytes(const QString &path, const wire::Bytes &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly)
           && file.write(reinterpret_cast<const char *>(bytes.data()), static_cast<qint64>(bytes.size()))
                  == static_cast<qint64>(bytes.size());
}

class HostileClient : public ScriptedTunnel
{
protected:
    // A session whose image transfer of this type is answered by `packets`;
    // the application opens and enables the source and has a transfer ready.
    void startWith(const QStringList &imageAnswers, const QStringList &more = {})
    {
        start(scriptedSession() + imageAnswers + more);
        ASSERT_EQ(m_application->open("[ZQN] Scanner One"), TWRC_SUCCESS);
        TW_USERINTERFACE userInterface{0, 0, m_application->window()};
        ASSERT_EQ(m_application->enable(userInterface), TWRC_SUCCESS);
        ASSERT_EQ(m_application->waitForNotification(), MSG_XFERREADY);
        m_residentBefore = residentKiB();
    }

    // The application ends its transfers and closes the source in order.
    void endInOrder()
    {
        TW_PENDINGXFERS pending{1, 0};
        EXPECT_EQ(m_application->toSource(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
        EXPECT_EQ(TW_UINT16{pending.Count}, 0);
        EXPECT_EQ(m_application->toSource(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending), TWRC_SUCCESS);
        EXPECT_EQ(m_application->disable(), TWRC_SUCCESS);
        EXPECT_EQ(m_application->close(), TWRC_SUCCESS);
    }

    // The native transfer fails with TWCC_BUMMER; the application's image handle stays as it was.
    void expectNativeTransferToFail()
    {
        TW_UINT32 image = 0x4321;
        EXPECT_EQ(m_application->toSource(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &image), TWRC_FAILURE);
        EXPECT_EQ(m_application->condition(), TWCC_BUMMER);
        EXPECT_EQ(image, 0x4321u);
    }

    void expectResidentAsBefore() const
    {
        EXPECT_LT(residentKiB() - m_residentBefore, ResidentSlackKiB) << "KiB more resident than before";
    }

    QString fileWith(const char *name, const wire::Bytes &payload)
    {
        const QString path = m_files.filePath(QString::fromLatin1(name));
        EXPECT_TRUE(writeBytes(path, payload));
        return path;
    }

    QTemporaryDir m_files;
    long long m_residentBefore = 0;
};

} // namespace

// The client answers a native transfer with one packet too many: the surplus
// answers nothing and is dropped with a log line. The page arrives, and every
// later call gets its own answer: the next page, ending the transfers,
// disabling and closing the source.
TEST_F(HostileClient, ASurplusPartIsDroppedAndEveryLaterCallGetsItsOwnAnswer)
{
    const testing_support::LoggerCapture log(nullptr);
    const wire::Bytes bitmap = smallBitmap();
    ASSERT_NO_FATAL_FAILURE(startWith({QStringLiteral("--answer"), scripted(DAT_IMAGENATIVEXFER, nativeAnswer(bitmap)),
                                       QStringLiteral("--parts"), QStringLiteral("%1=2").arg(DAT_IMAGENATIVEXFER)}));
    for (int page = 1; page <= 2; ++page) {
        SCOPED_TRACE(page);
        TW_UINT32 image = 0;
        ASSERT_EQ(m_application->toSource(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &image), TWRC_XFERDONE);
        ASSERT_NE(image, 0u);
        EXPECT_EQ(GlobalSize(image), bitmap.size());
        EXPECT_EQ(std::memcmp(GlobalLock(image), bitmap.data(), bitmap.size()), 0);
        GlobalUnlock(image);
        GlobalFree(image);
        TW_PENDINGXFERS pending{1, 0};
        EXPECT_EQ(m_application->toSource(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
    }
    endInOrder();
    const auto lines = log.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string &line) {
                                return line.find("answers no request waiting here; it is dropped") != std::string::npos;
                            }),
              2);
}

// The client answers a capability request with a second packet of another
// value. It names the triplet of the application's next request, the same
// capability asked again, so only its packet number, that of the answer
// already taken, tells it from that request's answer: it is dropped, and each
// request gets the value answered to it.
TEST_F(HostileClient, ASecondAnswerToAnEarlierRequestIsNotTakenForTheSameRequestMadeAgain)
{
    ASSERT_NO_FATAL_FAILURE(startWith({QStringLiteral("--answer"), pixelTypeAnswer(TWPT_BW)}));
    for (int asked = 1; asked <= 2; ++asked) {
        SCOPED_TRACE(asked);
        TW_CAPABILITY pixelType{ICAP_PIXELTYPE, TWON_DONTCARE16, 0};
        ASSERT_EQ(m_application->toSource(DG_CONTROL, DAT_CAPABILITY, MSG_GET, &pixelType), TWRC_SUCCESS);
        ASSERT_EQ(GlobalSize(pixelType.hContainer), sizeof(TW_ONEVALUE));
        TW_ONEVALUE value{};
        std::memcpy(&value, GlobalLock(pixelType.hContainer), sizeof value);
        GlobalUnlock(pixelType.hContainer);
        GlobalFree(pixelType.hContainer);
        EXPECT_EQ(TW_UINT32{value.Item}, static_cast<TW_UINT32>(TWPT_RGB));
    }
    endInOrder();
}

// A memory strip that inflates to far more than it announces and than the
// application's block holds (256 MiB of zeros announced as 10,000 bytes)
// fails with TWCC_BUMMER without ever holding what it would inflate to; the
// application's strip stays as it was.
TEST_F(HostileClient, AStripThatInflatesPastItsRoomFailsAndLeavesTheStripAsItWas)
{
    const std::uint32_t announced = 10000;
    const wire::Bytes stream = compressedZeros(std::uint64_t{256} << 20, announced);
    TW_IMAGEMEMXFER sent{};
    const wire::Bytes strip = u16(2) + answered(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, TWRC_SUCCESS) + u32(announced)
                              + u32(static_cast<std::uint32_t>(stream.size())) + bytesOf(&sent, sizeof sent) + stream;
    ASSERT_NO_FATAL_FAILURE(startWith(
        {QStringLiteral("--answer-file"),
         QStringLiteral("%1=%2").arg(DAT_IMAGEMEMXFER).arg(fileWith("strip.payload", strip))}));

    TW_IMAGEMEMXFER application{};
    application.Memory = {TWMF_APPOWNS | TWMF_HANDLE, 20000, GlobalAlloc(GPTR, 20000)};
    std::memset(GlobalLock(application.Memory.TheMem), 0xEE, 20000);
    GlobalUnlock(application.Memory.TheMem);
    const TW_IMAGEMEMXFER before = application;
    const long long peakBefore = testing_support::ProcessProbe(getpid()).peakResidentKiB();
    EXPECT_EQ(m_application->toSource(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &application), TWRC_FAILURE);
    EXPECT_LT(testing_support::ProcessProbe(getpid()).peakResidentKiB() - peakBefore, ResidentSlackKiB)
        << "KiB more at the peak than before";
    EXPECT_EQ(m_application->condition(), TWCC_BUMMER);
    EXPECT_EQ(bytesOf(&application, sizeof application), bytesOf(&before, sizeof before));
    const auto *bytes = static_cast<const std::uint8_t *>(GlobalLock(application.Memory.TheMem));
    EXPECT_TRUE(std::all_of(bytes, bytes + 20000, [](std::uint8_t b) { return b == 0xEE; }));
    GlobalUnlock(application.Memory.TheMem);
    GlobalFree(application.Memory.TheMem);
    expectResidentAsBefore();
    endInOrder();
}

// A native answer whose strips were spoilt or cut short on the way, its tags
// intact, fails with TWCC_BUMMER whichever codec it went by: the Group 4 and
// JPEG decoders would have filled in a whole page. The application's image
// handle stays as it was.
TEST_F(HostileClient, ANativePageWhoseStripsAreSpoiltOrCutShortFails)
{
    const struct
    {
        const char *name;
        PageImage page;
        wire::Bytes (*damage)(const wire::Bytes &);
    } cases[] = {
        {"Group 4, noise", PageImage(203, 97, 100, TWPT_BW, 1), &damagedstrips::filledWithNoise},
        {"Group 4, cut in half", PageImage(203, 97, 100, TWPT_BW, 1), &damagedstrips::cutInHalf},
        {"JPEG, cut in half", PageImage(150, 90, 100, TWPT_RGB, 1), &damagedstrips::cutInHalf},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const wire::Bytes bitmap = bitmapOf(c.page);
        const wire::Bytes tiff = tiffOf(bitmap);
        ASSERT_FALSE(tiff.empty());
        const wire::Bytes damaged = compressedNativeAnswer(static_cast<std::uint32_t>(bitmap.size()), c.damage(tiff));
        ASSERT_NO_FATAL_FAILURE(startWith({QStringLiteral("--answer"), scripted(DAT_IMAGENATIVEXFER, damaged)}));
        expectNativeTransferToFail();
        endInOrder();
        m_application.reset();
        m_relay.reset();
        m_addin.reset();
    }
}

// An uncompressed strip of 2,000 bytes for a block of 1,000 fails with
// TWCC_BUMMER, as a compressed one does: cut to the block, it would pass for
// the whole strip. The application's strip stays as it was.
TEST_F(HostileClient, AStripLongerThanTheApplicationsBlockFails)
{
    TW_IMAGEMEMXFER sent{};
    sent.BytesWritten = 2000;
    const wire::Bytes strip = u16(0) + answered(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, TWRC_SUCCESS) + u32(2000)
                              + bytesOf(&sent, sizeof sent) + wire::Bytes(2000, 0x5A);
    ASSERT_NO_FATAL_FAILURE(startWith({QStringLiteral("--answer"), scripted(DAT_IMAGEMEMXFER, strip)}));

    TW_IMAGEMEMXFER application{};
    application.Memory = {TWMF_APPOWNS | TWMF_HANDLE, 1000, GlobalAlloc(GPTR, 1000)};
    const TW_IMAGEMEMXFER before = application;
    EXPECT_EQ(m_application->toSource(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &application), TWRC_FAILURE);
    EXPECT_EQ(m_application->condition(), TWCC_BUMMER);
    EXPECT_EQ(bytesOf(&application, sizeof application), bytesOf(&before, sizeof before));
    const auto *bytes = static_cast<const std::uint8_t *>(GlobalLock(application.Memory.TheMem));
    EXPECT_TRUE(std::all_of(bytes, bytes + 1000, [](std::uint8_t b) { return b == 0; }));
    GlobalUnlock(application.Memory.TheMem);
    GlobalFree(application.Memory.TheMem);
    endInOrder();
}

// A native answer whose TIFF file of 17 x 13 pixels announces 1 GiB fails
// with TWCC_BUMMER before anything of that size is made; the application's
// image handle stays as it was.
TEST_F(HostileClient, ANativePageAnnouncedMuchLargerThanItDecodesToFailsUnread)
{
    const wire::Bytes tiff = tiffOf(smallBitmap());
    ASSERT_FALSE(tiff.empty());
    ASSERT_NO_FATAL_FAILURE(
        startWith({QStringLiteral("--answer"), scripted(DAT_IMAGENATIVEXFER, compressedNativeAnswer(1u << 30, tiff))}));
    expectNativeTransferToFail();
    expectResidentAsBefore();
    endInOrder();
}

// Where the client's source says it writes (an absolute path, a path out of
// the host's temporary folder by "..", a name that a link there already
// has) means nothing on the host: an application that set up no file gets its
// page in a new file of that base name in the host's temporary folder, which
// DAT_SETUPFILEXFER / MSG_GET tells it; nothing else is written.
TEST_F(HostileClient, AFileTransferWithoutASetUpLandsInAFileOfTheHostsOwn)
{
    const QString temporary = m_files.filePath(QStringLiteral("tmp"));
    const QString outside = m_files.filePath(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkpath(temporary));
    ASSERT_TRUE(QDir().mkpath(outside));
    const testing_support::ScopedEnvironmentVariable hostTemporary("TMPDIR", temporary);
    const wire::Bytes victimBytes{'v', 'i', 'c', 't', 'i', 'm'};
    const QString victim = outside + QStringLiteral("/victim.bmp");
    ASSERT_TRUE(writeBytes(victim, victimBytes));
    // A link in the temporary folder under the base name, to the victim.
    ASSERT_TRUE(QFile::link(victim, temporary + QStringLiteral("/linked.bmp")));

    const struct
    {
        const char *named;
        QString clientFile;
        QString hostFile;
    } cases[] = {
        {"an absolute path", victim, temporary + QStringLiteral("/victim.bmp")},
        {"a way out by ..", temporary + QStringLiteral("/../outside/victim.bmp"),
         temporary + QStringLiteral("/victim.bmp")},
        {"the name of a link", QStringLiteral("C:\\Users\\someone\\linked.bmp"),
         temporary + QStringLiteral("/linked-1.bmp")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.named);
        for (const QString &name : QDir(temporary).entryList(QDir::Files | QDir::System))
            if (!QFileInfo(temporary + '/' + name).isSymLink())
                QFile::remove(temporary + '/' + name);
        TW_SETUPFILEXFER clientSetup{};
        std::strncpy(clientSetup.FileName, c.clientFile.toUtf8().constData(), sizeof clientSetup.FileName - 1);
        clientSetup.Format = TWFF_BMP;
        const wire::Bytes page{'B', 'M', 'p', 'a', 'g', 'e'};
        start(scriptedSession()
              + QStringList{QStringLiteral("--answer"),
                            scripted(DAT_SETUPFILEXFER, answered(DG_CONTROL, DAT_SETUPFILEXFER, MSG_GET, TWRC_SUCCESS)
                                                            + bytesOf(&clientSetup, sizeof clientSetup)),
                            QStringLiteral("--answer"),
                            scripted(DAT_IMAGEFILEXFER,
                                     partFields(1, 1, 0, 0) + u16(0)
                                         + answered(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, TWRC_XFERDONE) + page)});
        ASSERT_EQ(m_application->open("[ZQN] Scanner One"), TWRC_SUCCESS);
        TW_USERINTERFACE userInterface{0, 0, m_application->window()};
        ASSERT_EQ(m_application->enable(userInterface), TWRC_SUCCESS);
        ASSERT_EQ(m_application->waitForNotification(), MSG_XFERREADY);

        EXPECT_EQ(m_application->toSource(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr), TWRC_XFERDONE);
        TW_SETUPFILEXFER told{};
        ASSERT_EQ(m_application->toSource(DG_CONTROL, DAT_SETUPFILEXFER, MSG_GET, &told), TWRC_SUCCESS);
        EXPECT_EQ(QString::fromUtf8(told.FileName), c.hostFile);
        EXPECT_EQ(bytesOfFile(c.hostFile), QByteArray("BMpage"));
        EXPECT_EQ(QFileInfo(c.hostFile).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
        EXPECT_EQ(bytesOfFile(victim), QByteArray("victim"));
        EXPECT_EQ(QDir(outside).entryList(QDir::Files), QStringList{QStringLiteral("victim.bmp")});
        endInOrder();
        m_application.reset();
        m_relay.reset();
        m_addin.reset();
    }
    EXPECT_TRUE(QFileInfo(temporary + QStringLiteral("/linked.bmp")).isSymLink());
}

// The host's file for a page is made when the application is told of it; one
// that no page came into (the application only asked for the default file, or
// the transfer failed) is gone once the source is closed. A page stays.
TEST_F(HostileClient, AFileOfTheHostsOwnThatNoPageCameIntoGoesWithTheSession)
{
    const QString temporary = m_files.filePath(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(temporary));
    const testing_support::ScopedEnvironmentVariable hostTemporary("TMPDIR", temporary);
    TW_SETUPFILEXFER clientSetup{};
    std::strcpy(clientSetup.FileName, "C:\\Users\\someone\\AppData\\Local\\Temp\\TWAIN.BMP");
    clientSetup.Format = TWFF_BMP;
    const QString setUpAnswer =
        scripted(DAT_SETUPFILEXFER, answered(DG_CONTROL, DAT_SETUPFILEXFER, MSG_GET, TWRC_SUCCESS)
                                        + bytesOf(&clientSetup, sizeof clientSetup));
    const QString hostFile = temporary + QStringLiteral("/TWAIN.BMP");
    const struct
    {
        const char *session;
        std::optional<TW_UINT16> transfer;
        QStringList leftBehind;
    } cases[] = {
        {"only the default file asked for", std::nullopt, {}},
        {"a failed transfer", TWRC_FAILURE, {}},
        {"a page", TWRC_XFERDONE, {QStringLiteral("TWAIN.BMP")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.session);
        QStringList transferAnswer;
        if (c.transfer)
            transferAnswer = QStringList{QStringLiteral("--answer"),
                                         scripted(DAT_IMAGEFILEXFER,
                                                  partFields(1, 1, 0, 0) + u16(0)
                                                      + answered(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, *c.transfer)
                                                      + wire::Bytes{'B', 'M'})};
        ASSERT_NO_FATAL_FAILURE(startWith({QStringLiteral("--answer"), setUpAnswer}, transferAnswer));
        if (c.transfer) {
            EXPECT_EQ(m_application->toSource(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr), *c.transfer);
        } else {
            TW_SETUPFILEXFER told{};
            ASSERT_EQ(m_application->toSource(DG_CONTROL, DAT_SETUPFILEXFER, MSG_GETDEFAULT, &told), TWRC_SUCCESS);
            EXPECT_EQ(QString::fromUtf8(told.FileName), hostFile);
        }
        EXPECT_TRUE(QFileInfo::exists(hostFile)) << "the file the application is told of";
        endInOrder();
        EXPECT_EQ(QDir(temporary).entryList(QDir::Files), c.leftBehind);
        m_application.reset();
        m_relay.reset();
        m_addin.reset();
        QFile::remove(hostFile);
    }
}

// A set-up that fails, whatever the client's answer carries (here a file in
// the client user's private folder), leaves the application's structure as it
// was.
TEST_F(HostileClient, AFailedFileSetUpLeavesTheApplicationsStructureAsItWas)
{
    TW_SETUPFILEXFER clientSetup{};
    std::strcpy(clientSetup.FileName, "/home/someone/.private/scan.bmp");
    clientSetup.Format = TWFF_BMP;
    ASSERT_NO_FATAL_FAILURE(
        startWith({QStringLiteral("--answer"),
                   scripted(DAT_SETUPFILEXFER, answered(DG_CONTROL, DAT_SETUPFILEXFER, MSG_GET, TWRC_FAILURE)
                                                   + bytesOf(&clientSetup, sizeof clientSetup))}));
    for (const TW_UINT16 MSG : {MSG_GET, MSG_GETDEFAULT, MSG_RESET, MSG_SET}) {
        SCOPED_TRACE(MSG);
        TW_SETUPFILEXFER application{};
        std::strcpy(application.FileName, "page.tif");
        application.Format = TWFF_TIFF;
        application.VRefNum = 7;
        const TW_SETUPFILEXFER before = application;
        EXPECT_EQ(m_application->toSource(DG_CONTROL, DAT_SETUPFILEXFER, MSG, &application), TWRC_FAILURE);
        EXPECT_EQ(bytesOf(&application, sizeof application), bytesOf(&before, sizeof before));
    }
    endInOrder();
}

// The client sends the first part of a page of three and then nothing: the
// wait for the next part is bounded (here by ZQN_SOURCE_PART_WAIT_MS, a
// minute by default), the transfer fails with TWCC_CHECKDEVICEONLINE, the
// application's image handle stays as it was, and the next call is answered.
TEST_F(HostileClient, AFirstPartAndThenSilenceFailsTheTransferOnceThePartWaitEnds)
{
    const testing_support::ScopedEnvironmentVariable partWait("ZQN_SOURCE_PART_WAIT_MS", QStringLiteral("1500"));
    constexpr std::uint32_t MiB = 1u << 20;
    const wire::Bytes first = partFields(1, 3, MiB, 5 * MiB / 2) + u16(0)
                              + answered(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, TWRC_XFERDONE) + wire::Bytes(MiB, 0x5A);
    ASSERT_NO_FATAL_FAILURE(startWith({QStringLiteral("--answer-file"), QStringLiteral("%1=%2")
                                                                           .arg(DAT_IMAGENATIVEXFER)
                                                                           .arg(fileWith("first.payload", first))}));
    TW_UINT32 image = 0x4321;
    QElapsedTimer waited;
    waited.start();
    EXPECT_EQ(m_application->toSource(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &image), TWRC_FAILURE);
    EXPECT_GE(waited.elapsed(), 1500);
    EXPECT_LT(waited.elapsed(), 15000);
    EXPECT_EQ(m_application->condition(), TWCC_CHECKDEVICEONLINE);
    EXPECT_EQ(image, 0x4321u);
    expectResidentAsBefore();
    endInOrder();
}
