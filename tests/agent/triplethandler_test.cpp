// The worker's execution of triplets in this process, against the stand-in DSM
// and the test scanner: what it allocates for the data source, when window
// messages go to the source, and how an answer waits for the writer.
#include "appcontext/appcontextdatasourceworker.h"
#include "helpers/dsmwrapper.h"
#include "helpers/triplethandler.h"
#include "packet/tripletpackets.h"
#include "platform/event.h"
#include "platform/globalmemory.h"
#include "platform/wait.h"
#include "support/testcontext.h"
#include "support/twainsandbox.h"
#include "support/watchdog.h"
#include "zqntwaintunnel/syncedpacketqueue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

using quillmere::common::SyncedPacketQueue;
using quillmere::packet::TripletPacket;
using quillmere::zqnscan::AppContextDataSourceWorker;

namespace {

constexpr std::uint32_t RelayConnection = 7;
// TWAIN's message of DAT_PASSTHRU, which no program here sends itself.
constexpr TW_UINT16 MSG_PASSTHRU = 0x0901;

AppContextDataSourceWorker &context()
{
    static testing_support::TemporarySettings folders;
    return AppContextDataSourceWorker::instance();
}

// A request as the data source on the host packs it.
template <class Packet>
TripletHandler::PacketPtr request(TW_UINT16 MSG, TW_MEMREF data)
{
    auto packet = std::make_shared<Packet>();
    packet->wrapRequest(DG_CONTROL, static_cast<TW_UINT16>(Packet::TypeId), MSG, data, RelayConnection);
    return packet;
}

// A block of the host's, which the request carries by value.
HGLOBAL hostBlock(std::size_t size)
{
    const HGLOBAL block = GlobalAlloc(GHND, size);
    std::memset(GlobalLock(block), 0x5A, size);
    GlobalUnlock(block);
    return block;
}

class TripletHandlerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_sandbox.addScanner("scanner", "ProductName=Scanner\nPages=1\n");
        TW_IDENTITY &source = context().getDataSourceIdentity();
        source = TW_IDENTITY{};
        std::strcpy(source.ProductName, "Scanner");
        context().setFileTransferState({});
        ASSERT_TRUE(m_dsm.start(0));
    }

    void TearDown() override
    {
        m_dsm.close();
        dropPostedMessages();
    }

    TW_UINT16 execute(const TripletHandler::PacketPtr &packet)
    {
        m_handler.handle(packet);
        const auto answer = std::dynamic_pointer_cast<TripletPacket>(
            m_queue.takePacketFor({SyncedPacketQueue::Key::Field::OwnerTag, 0}));
        if (!answer)
            return 0xFFFF;
        answer->restoreAnswer(&m_answerData);
        return answer->getReturnCode();
    }

    // The closed scanner reads its settings again at every call.
    void setScanner(const QByteArray &settings)
    {
        QFile file(m_sandbox.windowsDirectory() + QStringLiteral("/twain_32/scanner.ini"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(settings);
    }

    TW_UINT16 open()
    {
        TW_IDENTITY host{};
        return execute(request<quillmere::packet::TripletPacketControlIdentiy>(MSG_OPENDS, &host));
    }

    TW_UINT16 enable()
    {
        TW_USERINTERFACE userInterface{FALSE, FALSE, 0};
        return execute(request<quillmere::packet::TripletPacketControlUserInterface>(MSG_ENABLEDS, &userInterface));
    }

    // A file set-up of the host's; the file name the data source got.
    std::string setUp(TW_UINT16 format)
    {
        TW_SETUPFILEXFER setup{};
        std::strcpy(setup.FileName, "C:\\Users\\host\\scan.bmp");
        setup.Format = format;
        execute(request<quillmere::packet::TripletPacketImageSetupFileXfer>(MSG_SET, &setup));
        return reinterpret_cast<TW_SETUPFILEXFER *>(m_answerData)->FileName;
    }

    TwainSandbox m_sandbox;
    DsmWrapper m_dsm;
    SyncedPacketQueue m_queue;
    std::atomic<bool> m_answerCannotLeave{false};
    // Set as the worker's reader ends.
    platform::EventHandle m_readerEnded = platform::createEvent(platform::Event::Reset::Manual);
    TripletHandler m_handler{
        m_dsm, m_queue, [this] { return m_answerCannotLeave.load(); }, {platform::Waitable::forEvent(*m_readerEnded)}};
    // Room for any answer these tests restore.
    std::uint8_t m_answerData[1124] = {};
};

} // namespace

TEST_F(TripletHandlerTest, EveryBlockAllocatedForTheDataSourceIsFreed)
{
    ASSERT_EQ(open(), TWRC_SUCCESS);
    const SIZE_T before = zqnGlobalBlockCount();
    {
        // The scanner builds a container; the worker builds one from the host's bytes.
        TW_CAPABILITY get{ICAP_PIXELTYPE, TWON_DONTCARE16, 0};
        EXPECT_EQ(execute(request<quillmere::packet::TripletPacketControlCap>(MSG_GET, &get)), TWRC_SUCCESS);
        GlobalFree(reinterpret_cast<TW_CAPABILITY *>(m_answerData)->hContainer);
        TW_CAPABILITY set{CAP_XFERCOUNT, TWON_ONEVALUE, hostBlock(sizeof(TW_ONEVALUE))};
        execute(request<quillmere::packet::TripletPacketControlCap>(MSG_SET, &set));
        GlobalFree(reinterpret_cast<TW_CAPABILITY *>(m_answerData)->hContainer);
        GlobalFree(set.hContainer);
        // The worker's own buffers for a call the scanner refuses.
        TW_PASSTHRU passThru{hostBlock(16), 16, 1, hostBlock(32), 32, 0};
        EXPECT_EQ(execute(request<quillmere::packet::TripletPacketControlPassThru>(MSG_PASSTHRU, &passThru)),
                  TWRC_FAILURE);
        GlobalFree(passThru.pCommand);
        GlobalFree(passThru.pData);
        TW_CUSTOMDSDATA custom{8, hostBlock(8)};
        execute(request<quillmere::packet::TripletPacketControlCustomDSData>(MSG_SET, &custom));
        GlobalFree(custom.hData);
    }
    EXPECT_EQ(zqnGlobalBlockCount(), before);
}

TEST_F(TripletHandlerTest, MessagesGoToTheSourceOnlyWhileItIsEnabled)
{
    const struct
    {
        const char *name;
        const char *failures;
        TW_UINT16 result;
        bool passThrough;
    } cases[] = {
        {"enabled", "", TWRC_SUCCESS, true},
        // The source was never enabled: it would claim every message of the worker's window.
        {"refused", "1/9/0x502", TWRC_FAILURE, false},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        setScanner(QByteArray("ProductName=Scanner\nPages=0\nFailTriplets=") + testCase.failures + '\n');
        ASSERT_EQ(open(), TWRC_SUCCESS);
        EXPECT_EQ(enable(), testCase.result);
        EXPECT_EQ(m_dsm.passesMessagesToSource(), testCase.passThrough);
        TW_USERINTERFACE userInterface{};
        execute(request<quillmere::packet::TripletPacketControlUserInterface>(MSG_DISABLEDS, &userInterface));
        EXPECT_FALSE(m_dsm.passesMessagesToSource());
        TW_IDENTITY host{};
        ASSERT_EQ(execute(request<quillmere::packet::TripletPacketControlIdentiy>(MSG_CLOSEDS, &host)), TWRC_SUCCESS);
    }
}

// One packet waits for the writer: an answer is queued beside it. Two wait: the
// answer waits until the writer has taken one, or is dropped once it can never
// leave, whether the worker finds that before it waits or is woken by it.
TEST_F(TripletHandlerTest, AnAnswerWaitsForTheWriterUntilItCanNeverLeave)
{
    testing_support::Watchdog watchdog(20);
    const auto fill = [this](int count) {
        for (int i = 0; i < count; ++i) {
            SyncedPacketQueue::PacketPtr waiting =
                request<quillmere::packet::TripletPacketDatNull>(MSG_XFERREADY, nullptr);
            m_queue.push(waiting);
        }
    };
    const auto status = [] {
        TW_STATUS status{};
        return request<quillmere::packet::TripletPacketControlStatus>(MSG_GET, &status);
    };

    fill(1);
    m_handler.handle(status());
    EXPECT_EQ(m_queue.getPacketCount(), 2) << "one waiting packet holds nothing back";

    std::thread writer([this] {
        while (!m_queue.takePacketFor({SyncedPacketQueue::Key::Field::OwnerTag, 0})) {
        }
    });
    m_handler.handle(status());
    writer.join();
    EXPECT_EQ(m_queue.getPacketCount(), 2) << "queued once one remained";

    m_readerEnded->set();
    m_handler.handle(status());
    EXPECT_EQ(m_queue.getPacketCount(), 2) << "dropped as the reader ended";

    m_readerEnded->reset();
    m_answerCannotLeave = true;
    m_handler.handle(status());
    EXPECT_EQ(m_queue.getPacketCount(), 2) << "dropped before waiting";
}

// Each set-up that the source takes gets a new file of the worker's, which
// replaces the one before: the worker keeps one file at most. A set-up that
// the source refuses (the test scanner writes BMP files only) leaves it writing
// to the file it had, and the file offered for it goes.
TEST_F(TripletHandlerTest, EachFileSetUpTheSourceTakesGetsAFileOfTheWorkersOwnInPlaceOfTheLast)
{
    QTemporaryDir temporaryFolder;
    setenv("TMPDIR", qPrintable(temporaryFolder.path()), 1);
    const auto filesMade = [&] { return QDir(temporaryFolder.path()).entryList({"IMG*.TMP"}, QDir::Files).size(); };
    ASSERT_EQ(open(), TWRC_SUCCESS);
    const std::string first = setUp(TWFF_BMP);
    const std::string second = setUp(TWFF_BMP);
    for (const std::string &name : {first, second})
        EXPECT_EQ(name.rfind(temporaryFolder.path().toStdString() + "/IMG", 0), 0u) << name;
    EXPECT_NE(first, second);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(first)));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(second)));
    EXPECT_EQ(context().getFileTransferState().temporaryFileName, second);

    const std::string refused = setUp(TWFF_TIFF);
    EXPECT_NE(refused, second);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(refused)));
    EXPECT_EQ(filesMade(), 1);
    EXPECT_EQ(context().getFileTransferState().temporaryFileName, second);
    EXPECT_EQ(context().getFileTransferState().fileFormat, TWFF_BMP);

    // No file can be made: the data source gets no name, and no transfer may send the last file.
    setenv("TMPDIR", qPrintable(temporaryFolder.filePath("missing")), 1);
    EXPECT_EQ(setUp(TWFF_BMP), "");
    unsetenv("TMPDIR");
    EXPECT_EQ(context().getFileTransferState().temporaryFileName, std::nullopt);
    EXPECT_EQ(filesMade(), 0);
}

// A source that refuses the host's first set-up writes its page to its own
// file, which it names when asked: that file is sent, and kept.
TEST_F(TripletHandlerTest, AfterARefusedFirstSetUpTheSourcesOwnFileIsSent)
{
    QTemporaryDir temporaryFolder;
    setenv("TMPDIR", qPrintable(temporaryFolder.path()), 1);
    setScanner("ProductName=Scanner\nPixelType=BW\nWidth=40\nHeight=3\nTransferMechanisms=File\n");
    ASSERT_EQ(open(), TWRC_SUCCESS);
    const std::string refused = setUp(TWFF_TIFF);
    ASSERT_EQ(enable(), TWRC_SUCCESS);
    auto transfer = std::make_shared<quillmere::packet::TripletPacketImageFileXfer>();
    transfer->wrapRequest(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr, RelayConnection);
    m_handler.handle(transfer);
    const auto answer = m_queue.takePacketFor({SyncedPacketQueue::Key::Field::OwnerTag, 0});
    unsetenv("TMPDIR");

    const QString sourceFile = temporaryFolder.filePath("TWAIN.BMP");
    EXPECT_FALSE(QFile::exists(QString::fromStdString(refused)));
    EXPECT_EQ(context().getFileTransferState().defaultFileName, sourceFile.toStdString());
    // Part fields, compression type, DG, DAT, MSG and return code before the file's bytes.
    constexpr std::uint32_t FileAt = 28;
    ASSERT_TRUE(answer);
    ASSERT_GT(QFileInfo(sourceFile).size(), 0);
    EXPECT_EQ(answer->getPayloadLength(), FileAt + QFileInfo(sourceFile).size());
}

TEST_F(TripletHandlerTest, AFileTransferWithoutAFileOfTheWorkersAsksTheSourceForItsOwn)
{
    QTemporaryDir temporaryFolder;
    setenv("TMPDIR", qPrintable(temporaryFolder.path()), 1);
    const QString calls = temporaryFolder.filePath("calls.log");
    setScanner("ProductName=Scanner\nCallLog=" + calls.toUtf8() + '\n');
    ASSERT_EQ(open(), TWRC_SUCCESS);
    const auto transfer = [this] {
        auto packet = std::make_shared<quillmere::packet::TripletPacketImageFileXfer>();
        packet->wrapRequest(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr, RelayConnection);
        execute(packet);
    };

    transfer();
    EXPECT_TRUE(context().getFileTransferState().defaultFileName.has_value());
    transfer(); // the default file is known: the source is not asked again
    setUp(TWFF_BMP);
    transfer();
    unsetenv("TMPDIR");

    EXPECT_EQ(loggedCalls(calls).join(QStringLiteral(", ")).toStdString(),
              "1/0x3/0x1 0, 1/0x403/0x6 0, 1/0x3/0x401 0, 2/0x105/0x1 1, 1/0x7/0x3 0, 2/0x105/0x1 1, 1/0x7/0x6 0, "
              "2/0x105/0x1 1");
}
