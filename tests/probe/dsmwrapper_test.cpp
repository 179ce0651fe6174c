/*
 * Drives DSMWrapper through whole scans, from loading the source manager to saving the page,
 * against two kinds of source. DsmWrapperTest uses scanners described by settings in a sandbox:
 * openScanner goes through the load, open, list and open-source steps, and scan pumps window
 * messages until pages are ready and transfers them. ScriptedDsmTest instead loads a library that
 * returns a result and a bitmap chosen by the test and records the calls it gets. RecordingSink
 * collects the listed sources and shown images, which are compared with expectedPage.
 */
#include "recordingsink.h"
#include "scannerpages.h"
#include "support/loggercapture.h"
#include "support/twainsandbox.h"
#include "twain/dsmwrapper.h"

#include "platform/bitmapinfo.h"
#include "platform/globalmemory.h"
#include "platform/module.h"
#include "platform/windowmessages.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using testing_support::LoggerCapture;

// The extra text goes in unchanged at the end, so each setting in it has to bring its own line
// break, as in "CancelPages=1\n".
QString settings(const QString &pixelType, int width, int height, int pages, const QString &extra = {})
{
    return QStringLiteral("PixelType=%1\nWidth=%2\nHeight=%3\nPages=%4\n%5")
        .arg(pixelType)
        .arg(width)
        .arg(height)
        .arg(pages)
        .arg(extra);
}

// Members are destroyed in reverse order, so the wrapper goes before the sink it refers to, and
// both go before the sandbox that holds the scanners.
class DsmWrapperTest : public ::testing::Test
{
protected:
    // A message left in this thread's queue by an earlier test would otherwise be taken by scan
    // for one from the new source.
    void SetUp() override { drainMessages(); }
    void TearDown() override { m_wrapper.shutdown(); }

    static void drainMessages()
    {
        MSG message{};
        while (PeekMessageW(&message, 0, 0, 0, PM_REMOVE)) {
        }
    }

    // The order matters: the scanner has to exist before the sources are listed, and listing fills
    // the sink from which the source to open is taken. A failed ASSERT returns only from this
    // helper, not from the test that called it.
    void openScanner(const QString &scannerSettings)
    {
        m_sandbox.addScanner("scanner", scannerSettings);
        ASSERT_TRUE(m_wrapper.loadDSM(m_wrapper.dsmFileName()));
        ASSERT_TRUE(m_wrapper.openDSM());
        ASSERT_TRUE(m_wrapper.getDataSources());
        ASSERT_EQ(m_sink.sources.size(), 1u);
        ASSERT_TRUE(m_wrapper.openDS(m_sink.sources.front()));
    }

    // Enables the source and hands it the window messages, as the window does,
    // until it reports pages: the result of their transfer; none when it never did.
    std::optional<bool> scan()
    {
        // An empty optional equals neither true nor false, so a source that never became ready
        // fails the comparison even where a failed transfer is expected.
        if (!m_wrapper.enableDS(0, 0))
            return std::nullopt;
        MSG message{};
        // PeekMessageW does not wait: the loop ends as soon as the queue is empty, so the ready
        // message has to be queued by then.
        while (PeekMessageW(&message, 0, 0, 0, PM_REMOVE)) {
            if (m_wrapper.processEvent() == MSG_XFERREADY) {
                m_wrapper.beginTransfer();
                return m_wrapper.transferImages();
            }
        }
        return std::nullopt;
    }

    QString savedPath(const char *name) const { return m_folder.filePath(name); }

    TwainSandbox m_sandbox;
    QTemporaryDir m_folder;
    RecordingSink m_sink;
    DSMWrapper m_wrapper{m_sink};
    LoggerCapture m_log{"DSMW"};
};

struct PageCase
{
    const char *pixelType;
    int width;
    int height;
    // Header, colour table and rows padded to 4 bytes, after the file's 14.
    qint64 fileBytes;
};

class ScannedPage : public DsmWrapperTest, public ::testing::WithParamInterface<PageCase>
{};

// The page is checked twice, once as handed to the sink and once as read back from the saved file
// by Qt's own BMP reader. State 4 means that the source is still enabled after the transfer;
// disableDS takes it to 3.
TEST_P(ScannedPage, IsShownAndSavedWithTheScannersPixels)
{
    const PageCase page = GetParam();
    openScanner(settings(page.pixelType, page.width, page.height, 1));

    ASSERT_EQ(scan(), true);
    const QImage expected = expectedPage(page.pixelType, page.width, page.height, 1);
    ASSERT_EQ(m_sink.images.size(), 1u);
    EXPECT_TRUE(samePixels(m_sink.images.front(), expected));
    EXPECT_EQ(m_wrapper.state(), 4);

    ASSERT_TRUE(m_wrapper.saveImage(savedPath("page.bmp")));
    EXPECT_EQ(QFile(savedPath("page.bmp")).size(), page.fileBytes);
    const QImage saved(savedPath("page.bmp"), "BMP");
    ASSERT_FALSE(saved.isNull());
    EXPECT_TRUE(samePixels(saved, expected));
    EXPECT_EQ(m_log.count("INFO Image saved under " + savedPath("page.bmp").toStdString()), 1);
}

// The sizes add up as file header, 40-byte header with colour table, then rows. Ten 1-bit pixels
// take 4 bytes and 37 take 8; 33 grey pixels are padded to 36; the RGB page is 14 + 40 + 300 * 50
// = 15054.
INSTANTIATE_TEST_SUITE_P(PixelTypes, ScannedPage,
                         ::testing::Values(PageCase{"BW", 10, 3, 14 + 48 + 4 * 3},
                                           PageCase{"BW", 37, 20, 14 + 48 + 8 * 20},
                                           PageCase{"GRAY", 33, 17, 14 + 1064 + 36 * 17},
                                           PageCase{"RGB", 100, 50, 15054}),
                         [](const ::testing::TestParamInfo<PageCase> &info) {
                             // Type and width alone form the name, such as BW10 and BW37, so a
                             // further case with the same pair would clash.
                             return std::string(info.param.pixelType) + std::to_string(info.param.width);
                         });

TEST_F(DsmWrapperTest, BatchOfThreeShowsEachPageAndKeepsOnlyTheLast)
{
    openScanner(settings("GRAY", 16, 8, 3));
    // Counted after the source is open, so that only blocks from the scan itself make a
    // difference.
    const SIZE_T blocksBefore = zqnGlobalBlockCount();

    ASSERT_EQ(scan(), true);
    EXPECT_EQ(m_log.count("INFO Remaining images to transfer: 2"), 1);
    EXPECT_EQ(m_log.count("INFO Remaining images to transfer: 1"), 1);
    EXPECT_EQ(m_log.count("INFO Remaining images to transfer: 0"), 1);
    ASSERT_EQ(m_sink.images.size(), 3u);
    // Pages count from 1 and each is 37 grey levels further on than the one before, so a repeated
    // or swapped page would be noticed.
    for (int page = 1; page <= 3; ++page)
        EXPECT_TRUE(samePixels(m_sink.images[page - 1], expectedPage("GRAY", 16, 8, page))) << "page " << page;
    EXPECT_EQ(zqnGlobalBlockCount(), blocksBefore + 1) << "the first two pages were freed";

    ASSERT_TRUE(m_wrapper.saveImage(savedPath("last.bmp")));
    EXPECT_TRUE(samePixels(QImage(savedPath("last.bmp"), "BMP"), expectedPage("GRAY", 16, 8, 3)));
    EXPECT_TRUE(m_wrapper.disableDS());
}

void PrintTo(const PageCase &page, std::ostream *output)
{
    *output << page.pixelType << " " << page.width << "x" << page.height;
}

// Here result is what transferImages returns, and pagesShown counts the images that reached the
// sink before the end.
struct EndingCase
{
    const char *name;
    int pages;
    const char *extra;
    bool result;
    int pagesShown;
};

void PrintTo(const EndingCase &ending, std::ostream *output)
{
    *output << ending.name;
}

class TransferEnding : public DsmWrapperTest, public ::testing::WithParamInterface<EndingCase>
{};

// However a transfer ends, the source is left where it can be disabled; a
// source stuck mid-transfer would refuse.
TEST_P(TransferEnding, LeavesTheSourceReadyToBeDisabled)
{
    const EndingCase ending = GetParam();
    openScanner(settings("RGB", 8, 4, ending.pages, ending.extra));

    EXPECT_EQ(scan(), ending.result);
    EXPECT_EQ(static_cast<int>(m_sink.images.size()), ending.pagesShown);
    EXPECT_TRUE(m_wrapper.disableDS());
    EXPECT_EQ(m_wrapper.state(), 3);
    EXPECT_TRUE(m_wrapper.closeDS());
}

// Cancelling counts as success and a failed call does not. When page 2 of 3 is cancelled, page 1
// has been shown and page 3 is not fetched.
INSTANTIATE_TEST_SUITE_P(
    CancelAndFailure, TransferEnding,
    ::testing::Values(EndingCase{"CancelOfTheOnlyPage", 1, "CancelPages=1\n", true, 0},
                      EndingCase{"CancelWithPagesPending", 3, "CancelPages=2\n", true, 1},
                      EndingCase{"TransferFails", 1, "FailTriplets=2/0x104/1\n", false, 0},
                      EndingCase{"TransferFailsWithPagesPending", 3, "FailTriplets=2/0x104/1\n", false, 0},
                      EndingCase{"ImageInformationFails", 2, "FailTriplets=2/0x101/1\n", false, 0}),
    [](const ::testing::TestParamInfo<EndingCase> &info) { return std::string(info.param.name); });

TEST_F(DsmWrapperTest, CancelIsLoggedAndShowsNothing)
{
    openScanner(settings("RGB", 8, 4, 1, "CancelPages=1\n"));
    ASSERT_EQ(scan(), true);
    EXPECT_EQ(m_log.count("INFO Canceled transfer image"), 1);
    EXPECT_TRUE(m_sink.images.empty());
}

// The first save is tried before anything is loaded, so no page is held; the second has a page but
// an empty path.
TEST_F(DsmWrapperTest, NothingIsSavedWithoutAnImageOrAPath)
{
    EXPECT_FALSE(m_wrapper.saveImage(savedPath("none.bmp")));
    EXPECT_FALSE(QFile::exists(savedPath("none.bmp")));

    openScanner(settings("RGB", 8, 4, 1));
    ASSERT_EQ(scan(), true);
    EXPECT_FALSE(m_wrapper.saveImage(QString()));
}

TEST_F(DsmWrapperTest, SavingReplacesAnExistingFileAndReportsAFolderThatIsNotThere)
{
    openScanner(settings("RGB", 8, 4, 1));
    ASSERT_EQ(scan(), true);
    QFile existing(savedPath("page.bmp"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    // Far longer than the new file, so a save that did not truncate would leave 100000 bytes. The
    // picture could still read correctly then; the size check of 14 + 40 + 24 * 4 = 150 would
    // fail.
    existing.write(QByteArray(100000, 'x'));
    existing.close();

    ASSERT_TRUE(m_wrapper.saveImage(savedPath("page.bmp")));
    EXPECT_TRUE(samePixels(QImage(savedPath("page.bmp"), "BMP"), expectedPage("RGB", 8, 4, 1)));
    EXPECT_EQ(QFile(savedPath("page.bmp")).size(), 14 + 40 + 24 * 4);

    const QString nowhere = savedPath("missing/page.bmp");
    EXPECT_FALSE(m_wrapper.saveImage(nowhere));
    EXPECT_EQ(m_log.count("FATAL Unable to open file " + nowhere.toStdString()), 1);
}

// Uses its own sink and wrapper in an inner scope, so that the count taken before they load
// anything can be compared with the one after they are gone.
TEST_F(DsmWrapperTest, TheHeldPageIsFreedWithTheWrapper)
{
    const SIZE_T blocksBefore = zqnGlobalBlockCount();
    {
        RecordingSink sink;
        DSMWrapper wrapper(sink);
        m_sandbox.addScanner("scanner", settings("BW", 8, 8, 1));
        ASSERT_TRUE(wrapper.loadDSM(wrapper.dsmFileName()) && wrapper.openDSM() && wrapper.getDataSources());
        ASSERT_TRUE(wrapper.openDS(sink.sources.front()));
        ASSERT_TRUE(wrapper.enableDS(0, 0));
        MSG message{};
        ASSERT_TRUE(PeekMessageW(&message, 0, 0, 0, PM_REMOVE));
        ASSERT_EQ(wrapper.processEvent(), MSG_XFERREADY);
        wrapper.beginTransfer();
        ASSERT_TRUE(wrapper.transferImages());
        EXPECT_TRUE(wrapper.hasImage());
        wrapper.shutdown();
    }
    EXPECT_EQ(zqnGlobalBlockCount(), blocksBefore);
}

// A 24-bit bitmap of 2 x 2 pixels, top row first when the height is negative,
// in a block of exactly its size; `imageBytes` is what its header claims.
std::vector<unsigned char> smallBitmap(std::uint16_t bits, std::int32_t height, std::uint32_t imageBytes)
{
    // Depth, height and image size go only into the header; the block stays at 40 + 16 bytes. Two
    // 24-bit pixels take 6 bytes padded to 8, so a height of -3 claims 24 bytes where 16 exist.
    BITMAPINFOHEADER header{40, 2, height, 1, bits, BI_RGB, imageBytes, 0, 0, 0, 0};
    std::vector<unsigned char> block(40 + 16);
    std::memcpy(block.data(), &header, sizeof header);
    const unsigned char rows[16] = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
    std::memcpy(block.data() + 40, rows, sizeof rows);
    return block;
}

struct ScriptedCase
{
    const char *name;
    // The return code the scripted source gives for the image transfer, while transferred is the
    // answer expected from transferImages.
    TW_UINT16 result;
    std::vector<unsigned char> bitmap;
    bool transferred;
};

void PrintTo(const ScriptedCase &scripted, std::ostream *output)
{
    *output << scripted.name;
}

// The scripted DSM, loaded by the wrapper, with its one source enabled.
class ScriptedDsmTest : public DsmWrapperTest
{
protected:
    void SetUp() override
    {
        DsmWrapperTest::SetUp();
        ASSERT_TRUE(m_wrapper.loadDSMLibrary(SCRIPTED_DSM));
        // A second handle to the library the wrapper has just loaded, so script and calls reach
        // the same globals that the wrapper's calls use. The temporary QString lives until
        // LoadLibraryW returns, which keeps the pointer valid.
        m_module = LoadLibraryW(reinterpret_cast<const char16_t *>(QString(SCRIPTED_DSM).utf16()));
        ASSERT_NE(m_module, nullptr);
        ASSERT_TRUE(m_wrapper.openDSM() && m_wrapper.getDataSources());
        ASSERT_TRUE(m_wrapper.openDS(m_sink.sources.front()) && m_wrapper.enableDS(0, 0));
    }
    void TearDown() override
    {
        // The wrapper shuts down before this handle is released. The handle is still null if SetUp
        // stopped early, since TearDown runs even then.
        DsmWrapperTest::TearDown();
        if (m_module)
            FreeLibrary(m_module);
    }

    // The library copies the bitmap and clears its record of calls, so calls lists only what
    // happens after this.
    void script(TW_UINT16 result, const std::vector<unsigned char> &bitmap)
    {
        using Script = void (*)(TW_UINT16, const unsigned char *, size_t);
        reinterpret_cast<Script>(GetProcAddress(m_module, "scriptTransfer"))(result, bitmap.data(), bitmap.size());
    }
    std::string calls()
    {
        using Calls = const char *(*)();
        return reinterpret_cast<Calls>(GetProcAddress(m_module, "scriptedCalls"))();
    }

    HMODULE m_module = nullptr;
};

// Answers and bitmaps that no well-behaved source gives end the transfer at
// once, with the source told, instead of asking again or reading past the block.
class ScriptedTransfer : public ScriptedDsmTest, public ::testing::WithParamInterface<ScriptedCase>
{};

TEST_P(ScriptedTransfer, EndsTheTransferOnTheSource)
{
    script(GetParam().result, GetParam().bitmap);
    // Called directly, without waiting for a ready message, because the scripted source posts
    // none.
    m_wrapper.beginTransfer();
    EXPECT_EQ(m_wrapper.transferImages(), GetParam().transferred);
    EXPECT_TRUE(m_wrapper.disableDS());
    // One transfer and one end, whatever the answer: a second NATIVEXFER would mean the wrapper
    // asked again, and a missing ENDXFER that the source was not told.
    EXPECT_EQ(calls(), "NATIVEXFER,ENDXFER,DISABLEDS");
}

INSTANTIATE_TEST_SUITE_P(
    UnexpectedAnswers, ScriptedTransfer,
    ::testing::Values(ScriptedCase{"SuccessInsteadOfDone", TWRC_SUCCESS, smallBitmap(24, 2, 0), false},
                      ScriptedCase{"CheckStatus", TWRC_CHECKSTATUS, smallBitmap(24, 2, 0), false},
                      ScriptedCase{"SixteenBitBitmap", TWRC_XFERDONE, smallBitmap(16, 2, 0), false},
                      ScriptedCase{"ImageSizePastTheBlock", TWRC_XFERDONE, smallBitmap(24, 2, 17), false},
                      ScriptedCase{"MoreRowsThanTheBlock", TWRC_XFERDONE, smallBitmap(24, -3, 0), false},
                      ScriptedCase{"TopDownBitmap", TWRC_XFERDONE, smallBitmap(24, -2, 0), true}),
    [](const ::testing::TestParamInfo<ScriptedCase> &info) { return std::string(info.param.name); });

// The stored bytes 1, 2, 3 are blue, green and red of the top left pixel. The second row starts
// after 8 bytes, so its second pixel is 10, 11, 12.
TEST_F(ScriptedDsmTest, TopDownBitmapShowsItsFirstRowAtTheTop)
{
    script(TWRC_XFERDONE, smallBitmap(24, -2, 0));
    m_wrapper.beginTransfer();
    ASSERT_TRUE(m_wrapper.transferImages());
    ASSERT_EQ(m_sink.images.size(), 1u);
    EXPECT_EQ(m_sink.images.front().pixel(0, 0), qRgb(3, 2, 1));
    EXPECT_EQ(m_sink.images.front().pixel(1, 1), qRgb(12, 11, 10));
}

} // namespace
