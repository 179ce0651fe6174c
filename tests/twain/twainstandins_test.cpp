/*
 * Drives a test DSM and configurable test scanners through the TWAIN triplet interface, as an
 * application would. A shared fixture loads the DSM, wraps the recurring triplets and compares the
 * number of global memory blocks before and after a test. The tests follow the protocol's order:
 * open the DSM, open a source, enable it, wait for MSG_XFERREADY, transfer, end the transfer,
 * disable, then close the source before the DSM. Pixels that arrive are compared with a formula of
 * pixel type, page and position, so a swapped page, row or channel shows up.
 */
#include "support/twainsandbox.h"

#include "platform/bitmapinfo.h"
#include "platform/globalmemory.h"
#include "platform/windowmessages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// The pixel the test scanner documents for page p at (x, y), as R, G, B.
std::vector<std::uint8_t> expectedPixel(TW_UINT16 pixelType, int bits, int page, int x, int y)
{
    // Four-bit grey must be settled before the switch, which knows only the pixel type and would
    // give the full 8-bit level. The level drops to one of 16 steps and is spread over 0 to 255
    // again: a sum of 100 gives 100 / 16 = 6, then 6 * 17 = 102.
    if (pixelType == TWPT_GRAY && bits == 4) {
        const auto level = static_cast<std::uint8_t>((x + y + 37 * page) % 256 / 16 * 17);
        return {level, level, level};
    }
    // TWPT_RGB covers both 24 and 32 bits, so the depth has to decide here. The fourth value runs
    // against x + y: 255 at the origin, 254 one pixel further.
    if (bits == 32)
        return {static_cast<std::uint8_t>(x % 256), static_cast<std::uint8_t>(y % 256),
                static_cast<std::uint8_t>(37 * page % 256), static_cast<std::uint8_t>(255 - (x + y) % 256)};
    switch (pixelType) {
    case TWPT_BW: {
        // Squares of 8 by 8 pixels that swap colour from page to page. On page 1, (0, 0) gives 0 +
        // 0 + 1, which is odd and so black, and (8, 0) gives 2 and so white.
        const std::uint8_t level = (x / 8 + y / 8 + page) % 2 == 0 ? 255 : 0;
        return {level, level, level};
    }
    case TWPT_GRAY: {
        const auto level = static_cast<std::uint8_t>((x + y + 37 * page) % 256);
        return {level, level, level};
    }
    default:
        // The third channel is the same all over a page, 37 on page 1 and 74 on page 2, so it
        // tells which page was delivered.
        return {static_cast<std::uint8_t>(x % 256), static_cast<std::uint8_t>(y % 256),
                static_cast<std::uint8_t>(37 * page % 256)};
    }
}

// Reads one pixel of a DIB the way any DIB reader does: through the header, the
// colour table and the padded, bottom-up rows.
std::vector<std::uint8_t> dibPixel(const std::uint8_t *dib, int x, int y)
{
    BITMAPINFOHEADER header;
    // Copying avoids reading the header through a byte pointer that need not be aligned for it.
    std::memcpy(&header, dib, sizeof header);
    // The table size comes from biClrUsed alone, so an indexed DIB has to state its count. With 0,
    // as for 24 and 32 bits, the pixels follow the header directly.
    const std::uint8_t *pixels = dib + header.biSize + header.biClrUsed * sizeof(RGBQUAD);
    // Rows are rounded up to whole 32-bit words. For 21 pixels of 24 bits that is (504 + 31) / 32
    // * 4 = 64 bytes for 63 bytes of data.
    const std::size_t stride = (std::size_t(header.biWidth) * header.biBitCount + 31) / 32 * 4;
    // Row 0 of the picture is stored last, which holds for a positive biHeight. With 5 rows, y = 0
    // reads stored row 4.
    const std::uint8_t *row = pixels + stride * (header.biHeight - 1 - y);
    // The stored order is blue, green, red, so the offsets are turned round to return R, G, B.
    if (header.biBitCount == 24)
        return {row[3 * x + 2], row[3 * x + 1], row[3 * x]};
    if (header.biBitCount == 32)
        return {row[4 * x + 2], row[4 * x + 1], row[4 * x], row[4 * x + 3]};
    // Within a byte the leftmost pixel has the highest bits. At 4 bits an even x takes the upper
    // half; at 1 bit, x = 10 reads byte 1 shifted right by 5.
    const unsigned index = header.biBitCount == 8   ? row[x]
                           : header.biBitCount == 4 ? (row[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 0x0F
                                                    : (row[x / 8] >> (7 - x % 8)) & 1;
    RGBQUAD colour;
    std::memcpy(&colour, dib + header.biSize + index * sizeof colour, sizeof colour);
    return {colour.rgbRed, colour.rgbGreen, colour.rgbBlue};
}

// Keeps one sandbox, one loaded DSM, one application identity and one window for a test. The
// helpers report a failed triplet as a test failure, except call, enable and disable, which return
// the code so that the test can decide what to expect.
class TwainStandIns : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Counted once the sandbox and the DSM exist, so only blocks left over from the test
        // itself make TearDown fail.
        m_blocksBefore = zqnGlobalBlockCount();
        ASSERT_TRUE(m_dsm.isLoaded());
        m_window = createApplicationWindow();
        ASSERT_NE(m_window, 0u);
    }

    void TearDown() override
    {
        DestroyWindow(m_window);
        EXPECT_EQ(zqnGlobalBlockCount(), m_blocksBefore) << "every block handed out was freed";
    }

    // Passes the same m_application object by address each time, so whatever the DSM writes into
    // it on opening, such as its Id, goes along with the later calls.
    TW_UINT16 call(pTW_IDENTITY destination, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF data)
    {
        return m_dsm.call(&m_application, destination, DG, DAT, MSG, data);
    }

    // The condition code of the DSM (no destination) or of a source.
    TW_UINT16 condition(pTW_IDENTITY destination = nullptr)
    {
        // Reading the DSM's status resets it, so call this once after each failure. A second call
        // would report TWCC_SUCCESS.
        TW_STATUS status{};
        EXPECT_EQ(call(destination, DG_CONTROL, DAT_STATUS, MSG_GET, &status), TWRC_SUCCESS);
        return status.ConditionCode;
    }

    // DAT_PARENT takes the address of the window handle, not the handle itself. A failed ASSERT_EQ
    // leaves only this helper, and the test body goes on.
    void openDsm() { ASSERT_EQ(call(nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &m_window), TWRC_SUCCESS); }

    TW_IDENTITY openSource(const char *name)
    {
        // The source is looked up by product name alone, since the Id is still 0. Zeroed memory
        // and a copy limited to one character less than the field keep the name terminated. Use
        // the returned identity as the destination of later calls.
        TW_IDENTITY source{};
        std::strncpy(source.ProductName, name, sizeof(TW_STR32) - 1);
        EXPECT_EQ(call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source), TWRC_SUCCESS);
        return source;
    }

    TW_UINT16 enable(TW_IDENTITY &source)
    {
        // ShowUI is 0, so the source is to scan without its own dialog.
        TW_USERINTERFACE ui{0, 1, m_window};
        return call(&source, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui);
    }

    TW_UINT16 disable(TW_IDENTITY &source)
    {
        TW_USERINTERFACE ui{};
        return call(&source, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
    }

    // Runs the application's side of the loop: every queued message goes to the
    // source; the first notification the source claims, else MSG_NULL.
    TW_UINT16 nextNotification(TW_IDENTITY &source)
    {
        MSG message{};
        // PeekMessageW does not wait. The source must have queued its notification before the
        // preceding triplet returned, or the loop ends on an empty queue and reports MSG_NULL.
        while (PeekMessageW(&message, 0, 0, 0, PM_REMOVE)) {
            TW_EVENT event{0, MSG_NULL};
            // A claimed message is not dispatched, and messages behind it stay queued for the next
            // call.
            if (call(&source, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event) == TWRC_DSEVENT)
                return event.TWMessage;
            DispatchMessageW(&message);
        }
        return MSG_NULL;
    }

    TW_UINT16 endTransfer(TW_IDENTITY &source, TW_UINT16 MSG = MSG_ENDXFER)
    {
        // The count starts at a value that no test expects, so a source that returns success
        // without writing it cannot pass for one with 0 pages left. MSG_ENDXFER ends one transfer,
        // while MSG_RESET drops all pending pages.
        TW_PENDINGXFERS pending{0xEEEE, 0};
        EXPECT_EQ(call(&source, DG_CONTROL, DAT_PENDINGXFERS, MSG, &pending), TWRC_SUCCESS);
        return pending.Count;
    }

    // The source goes first because the DSM refuses to close while one is open. The source must
    // already be disabled, or its own closing is refused too.
    void closeAll(TW_IDENTITY &source)
    {
        EXPECT_EQ(call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source), TWRC_SUCCESS);
        EXPECT_EQ(call(nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &m_window), TWRC_SUCCESS);
    }

    // Declared before m_dsm, so the sandbox is built first and outlives the loaded DSM.
    TwainSandbox m_sandbox;
    LoadedDsm m_dsm;
    TW_IDENTITY m_application = applicationIdentity();
    HWND m_window = 0;
    SIZE_T m_blocksBefore = 0;
};

// The scanners are added in the reverse of the expected order and at different depths, so neither
// the order of adding nor the depth can produce the result by chance.
TEST_F(TwainStandIns, SourcesAreListedInPathOrderWithStableIdsAndLibrariesWithoutEntrySkipped)
{
    m_sandbox.addScanner("b/second", "ProductName=Second\n");
    m_sandbox.addScanner("a/deeper/first", "ProductName=First\nManufacturer=Maker\n");
    m_sandbox.addLibraryWithoutEntry("a/noentry");
    openDsm();
    // The unary plus makes a plain value of the field, so the check macro does not bind a
    // reference to a member of the TWAIN record.
    EXPECT_NE(+m_application.Id, 0u);
    EXPECT_TRUE(+m_application.SupportedGroups & DF_DSM2);

    std::vector<TW_IDENTITY> listed;
    // The second round shows that MSG_GETFIRST starts the list again after it has run to its end.
    for (int round = 0; round < 2; ++round) {
        TW_IDENTITY identity{};
        TW_UINT16 result = call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &identity);
        for (; result == TWRC_SUCCESS; result = call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &identity))
            listed.push_back(identity);
        EXPECT_EQ(result, TWRC_ENDOFLIST);
    }
    // Two sources in two rounds give 4 entries; listing the library without an entry point would
    // give 6. This has to be an ASSERT because the lines below index the list.
    ASSERT_EQ(listed.size(), 4u);
    EXPECT_EQ(productName(listed[0]), "First");
    EXPECT_EQ(std::string(listed[0].Manufacturer), "Maker");
    EXPECT_EQ(productName(listed[1]), "Second");
    EXPECT_NE(+listed[0].Id, +listed[1].Id);
    EXPECT_EQ(+listed[2].Id, +listed[0].Id) << "ids stay while the DSM is loaded";
    EXPECT_EQ(+listed[1].SupportedGroups & DF_DS2, DF_DS2);
    EXPECT_EQ(call(nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &m_window), TWRC_SUCCESS);
}

// Each refused call is followed by one reading of the condition, so that every code belongs to the
// call just before it. The steps then climb from a closed DSM to an enabled source and back down.
TEST_F(TwainStandIns, DsmRefusesCallsInTheWrongStateWithTheirConditions)
{
    m_sandbox.addScanner("scanner", "ProductName=Scanner\nPages=1\n");
    TW_IDENTITY identity{};
    EXPECT_EQ(call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &identity), TWRC_FAILURE);
    EXPECT_EQ(condition(), TWCC_SEQERROR) << "enumerating before MSG_OPENDSM";
    EXPECT_EQ(call(nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &m_window), TWRC_FAILURE);
    EXPECT_EQ(condition(), TWCC_SEQERROR) << "closing before opening";
    EXPECT_EQ(condition(), TWCC_SUCCESS) << "reading the status clears it";

    openDsm();
    EXPECT_EQ(call(nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &m_window), TWRC_FAILURE);
    EXPECT_EQ(condition(), TWCC_SEQERROR) << "opening twice";

    TW_IDENTITY unknown{};
    std::strcpy(unknown.ProductName, "No such scanner");
    EXPECT_EQ(call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &unknown), TWRC_FAILURE);
    EXPECT_EQ(condition(), TWCC_NODS);
    TW_USERINTERFACE ui{};
    // MSG_OPENDS failed on the name; here an Id that matches no open source makes the destination
    // itself wrong, which has its own condition.
    unknown.Id = 0x7777;
    EXPECT_EQ(call(&unknown, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_FAILURE);
    EXPECT_EQ(condition(), TWCC_BADDEST);

    TW_IDENTITY source = openSource("Scanner");
    // The second attempt works on a copy, so the identity needed for the rest of the test stays as
    // it is.
    TW_IDENTITY again = source;
    EXPECT_EQ(call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &again), TWRC_FAILURE);
    EXPECT_EQ(condition(), TWCC_MAXCONNECTIONS);
    EXPECT_EQ(call(nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &m_window), TWRC_FAILURE);
    EXPECT_EQ(condition(), TWCC_SEQERROR) << "closing the DSM with a source open";

    ASSERT_EQ(enable(source), TWRC_SUCCESS);
    EXPECT_EQ(call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source), TWRC_FAILURE);
    EXPECT_EQ(condition(), TWCC_SEQERROR) << "closing an enabled source";
    EXPECT_EQ(nextNotification(source), MSG_XFERREADY);
    // The waiting page has to be dropped first, as a source with a page ready refuses to be
    // disabled.
    EXPECT_EQ(endTransfer(source, MSG_RESET), 0);
    EXPECT_EQ(disable(source), TWRC_SUCCESS);
    closeAll(source);
}

// One triplet that must fail with TWCC_SEQERROR in the given state. The name appears in the
// failure message to tell the rows apart.
struct ScannerRefusal
{
    const char *name;
    TW_UINT32 DG;
    TW_UINT16 DAT;
    TW_UINT16 MSG;
    int stateBefore; // 4 open, 5 enabled without pages, 6 transfer ready
};

TEST_F(TwainStandIns, ScannerRefusesOutOfOrderCallsAndKeepsItsState)
{
    // With no pages and no close request, this source stays enabled in state 5 and never has a
    // page ready. The other one gives the rows for states 4 and 6.
    m_sandbox.addScanner("empty", "ProductName=Empty\nPages=0\nCloseRequestAfterLastPage=false\n");
    m_sandbox.addScanner("full", "ProductName=Full\nPages=2\n");
    const ScannerRefusal refusals[] = {
        {"transfer before enabling", DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, 4},
        {"image info before a page is ready", DG_IMAGE, DAT_IMAGEINFO, MSG_GET, 5},
        {"transfer without pages", DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, 5},
        {"end of a transfer that never began", DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, 5},
        {"memory transfer with native the mechanism", DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, 6},
        {"disabling with a page ready", DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, 6},
        {"setting a capability while enabled", DG_CONTROL, DAT_CAPABILITY, MSG_SET, 6},
        {"enabling twice", DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, 6},
    };
    openDsm();
    for (const auto &refusal : refusals) {
        TW_IDENTITY source = openSource(refusal.stateBefore == 5 ? "Empty" : "Full");
        // Enabling the full source takes it straight to state 6. The refused call is made before
        // the queued MSG_XFERREADY is read, so the state does not depend on the message loop.
        if (refusal.stateBefore >= 5) {
            ASSERT_EQ(enable(source), TWRC_SUCCESS);
        }
        // A buffer large enough for any of the structures involved.
        std::vector<std::uint8_t> data(512, 0);
        // The container handle is 0, yet the expected condition is still the sequence error: the
        // state has to be judged before the value.
        TW_CAPABILITY capability{ICAP_PIXELTYPE, TWON_ONEVALUE, 0};
        TW_MEMREF argument = refusal.DAT == DAT_CAPABILITY ? static_cast<TW_MEMREF>(&capability) : data.data();
        EXPECT_EQ(call(&source, refusal.DG, refusal.DAT, refusal.MSG, argument), TWRC_FAILURE) << refusal.name;
        EXPECT_EQ(condition(&source), TWCC_SEQERROR) << refusal.name;

        // The source is where it was: it can still be led back step by step.
        if (refusal.stateBefore == 6) {
            // Reading the notification also takes it off the queue before the next row opens a
            // source.
            EXPECT_EQ(nextNotification(source), MSG_XFERREADY) << refusal.name;
            EXPECT_EQ(endTransfer(source, MSG_RESET), 0) << refusal.name;
        }
        if (refusal.stateBefore >= 5) {
            EXPECT_EQ(disable(source), TWRC_SUCCESS) << refusal.name;
        }
        // Closing after each row lets the next one start from a freshly opened source in state 4.
        EXPECT_EQ(call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source), TWRC_SUCCESS) << refusal.name;
    }
    EXPECT_EQ(call(nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &m_window), TWRC_SUCCESS);
}

// A pixel type as the scanner's settings spell it, with the TWAIN type, bit depth and colour table
// size it must produce.
struct PageCase
{
    const char *pixelType;
    TW_UINT16 expectedType;
    int bits;
    int colours;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PageCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const PageCase &page, std::ostream *out)
{
    *out << page.pixelType;
}

// Uses WithParamInterface because TwainStandIns already derives from Test; TestWithParam would
// bring in a second Test base.
class NativePages : public TwainStandIns, public ::testing::WithParamInterface<PageCase>
{};

TEST_P(NativePages, EveryPageArrivesAsTheDocumentedDibAndTheSourceAsksToClose)
{
    const PageCase &page = GetParam();
    // An odd width, so that every row needs padding.
    m_sandbox.addScanner(
        "scanner",
        QString("ProductName=Pages\nPixelType=%1\nWidth=21\nHeight=5\nResolution=200\nPages=2\n").arg(page.pixelType));
    openDsm();
    TW_IDENTITY source = openSource("Pages");
    ASSERT_EQ(enable(source), TWRC_SUCCESS);
    ASSERT_EQ(nextNotification(source), MSG_XFERREADY);

    // One MSG_XFERREADY serves both pages. The second page is announced by the pending count of
    // the first, not by another message.
    for (int pageNumber = 1; pageNumber <= 2; ++pageNumber) {
        TW_IMAGEINFO info{};
        ASSERT_EQ(call(&source, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
        EXPECT_EQ(+info.ImageWidth, 21);
        EXPECT_EQ(+info.ImageLength, 5);
        EXPECT_EQ(+info.BitsPerPixel, page.bits);
        EXPECT_EQ(+info.PixelType, page.expectedType);
        EXPECT_EQ(+info.XResolution.Whole, 200);

        TW_HANDLE dib = 0;
        ASSERT_EQ(call(&source, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib), TWRC_XFERDONE);
        const auto *bytes = static_cast<const std::uint8_t *>(GlobalLock(dib));
        ASSERT_NE(bytes, nullptr);
        BITMAPINFOHEADER header;
        std::memcpy(&header, bytes, sizeof header);
        const std::size_t stride = (21 * page.bits + 31) / 32 * 4;
        EXPECT_EQ(header.biBitCount, page.bits);
        EXPECT_EQ(header.biClrUsed, std::uint32_t(page.colours));
        EXPECT_EQ(header.biSizeImage, stride * 5);
        // 200 dots per inch are 200 / 0.0254 = 7874.02 per metre, cut to 7874.
        EXPECT_EQ(header.biXPelsPerMeter, 7874);
        // The block must have exactly the size of its parts. For 8-bit grey that is 40 + 256 * 4 +
        // 24 * 5 = 1184 bytes.
        EXPECT_EQ(GlobalSize(dib), sizeof header + page.colours * sizeof(RGBQUAD) + stride * 5);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 21; ++x)
                ASSERT_EQ(dibPixel(bytes, x, y), expectedPixel(page.expectedType, page.bits, pageNumber, x, y))
                    << "page " << pageNumber << " at " << x << "," << y;
        GlobalUnlock(dib);
        // The application owns the block of a native transfer. Left alone, it would fail the block
        // count in TearDown.
        GlobalFree(dib);
        EXPECT_EQ(endTransfer(source), 2 - pageNumber);
    }
    EXPECT_EQ(nextNotification(source), MSG_CLOSEDSREQ);
    EXPECT_EQ(disable(source), TWRC_SUCCESS);
    closeAll(source);
}

// The type string serves as scanner setting and as test name, so it may hold only characters that
// GoogleTest accepts in names.
INSTANTIATE_TEST_SUITE_P(PixelTypes, NativePages,
                         ::testing::Values(PageCase{"BW", TWPT_BW, 1, 2}, PageCase{"GRAY4", TWPT_GRAY, 4, 16},
                                           PageCase{"GRAY", TWPT_GRAY, 8, 256}, PageCase{"RGB", TWPT_RGB, 24, 0},
                                           PageCase{"RGBA", TWPT_RGB, 32, 0}),
                         [](const auto &info) { return std::string(info.param.pixelType); });

TEST_F(TwainStandIns, MemoryTransferGivesTopDownRowsInStrips)
{
    // Memory stands first in the list and the test sets no mechanism, so the source must start
    // with it as the current one.
    m_sandbox.addScanner("scanner", "ProductName=Strips\nWidth=10\nHeight=7\nTransferMechanisms=Memory, Native\n");
    openDsm();
    TW_IDENTITY source = openSource("Strips");
    ASSERT_EQ(enable(source), TWRC_SUCCESS);
    ASSERT_EQ(nextNotification(source), MSG_XFERREADY);
    TW_SETUPMEMXFER setup{};
    ASSERT_EQ(call(&source, DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup), TWRC_SUCCESS);
    // One row of 10 pixels at 3 bytes. Unlike DIB rows, these are not padded to 32.
    EXPECT_EQ(+setup.MinBufSize, 30u);

    // Three rows a strip: 3, 3, then the last 1.
    const HGLOBAL buffer = GlobalAlloc(GHND, 3 * 30 + 5);
    std::vector<std::uint8_t> image;
    TW_UINT16 result = TWRC_SUCCESS;
    std::vector<TW_UINT32> rows;
    while (result == TWRC_SUCCESS) {
        TW_IMAGEMEMXFER strip{};
        // TWMF_HANDLE says that the last field is a global handle rather than a pointer, and
        // TWMF_APPOWNS leaves freeing it to the test. The same block is used for each strip.
        strip.Memory = {TWMF_APPOWNS | TWMF_HANDLE, 3 * 30 + 5, buffer};
        result = call(&source, DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &strip);
        ASSERT_TRUE(result == TWRC_SUCCESS || result == TWRC_XFERDONE) << result;
        // The rows gathered so far give the offset: 0, then 90 / 30 = 3, then 180 / 30 = 6. The
        // strip that returns TWRC_XFERDONE still carries data and is appended before the loop
        // ends.
        EXPECT_EQ(+strip.YOffset, image.size() / 30);
        const auto *bytes = static_cast<const std::uint8_t *>(GlobalLock(buffer));
        image.insert(image.end(), bytes, bytes + strip.BytesWritten);
        GlobalUnlock(buffer);
        rows.push_back(+strip.Rows);
    }
    GlobalFree(buffer);
    EXPECT_EQ(rows, (std::vector<TW_UINT32>{3, 3, 1}));
    ASSERT_EQ(image.size(), 7u * 30);
    // These rows run from the top, in R, G, B order, so dibPixel does not apply. Pixel (2, 1)
    // begins at byte 1 * 30 + 3 * 2 = 36.
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 10; ++x)
            ASSERT_EQ(std::vector<std::uint8_t>(&image[y * 30 + 3 * x], &image[y * 30 + 3 * x + 3]),
                      expectedPixel(TWPT_RGB, 24, 1, x, y));
    EXPECT_EQ(endTransfer(source), 0);
    EXPECT_EQ(nextNotification(source), MSG_CLOSEDSREQ);
    EXPECT_EQ(disable(source), TWRC_SUCCESS);
    closeAll(source);
}

TEST_F(TwainStandIns, InjectedFaultsFailTheTripletOrCancelThePage)
{
    // The first page is cancelled, and the triplet that disables the source is made to fail with
    // the given condition.
    m_sandbox.addScanner("scanner", "ProductName=Faulty\nPages=2\nCancelPages=1\nFailTriplets=1/9/0x501\n"
                                    "FailCondition=24\nCloseRequestAfterLastPage=false\n");
    openDsm();
    TW_IDENTITY source = openSource("Faulty");
    ASSERT_EQ(enable(source), TWRC_SUCCESS);
    ASSERT_EQ(nextNotification(source), MSG_XFERREADY);
    TW_HANDLE dib = 0;
    EXPECT_EQ(call(&source, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib), TWRC_CANCEL);
    EXPECT_EQ(dib, 0u);
    // A cancelled page must be ended like a delivered one. It counts as used up, so 1 of the 2
    // pages is left.
    EXPECT_EQ(endTransfer(source), 1);
    ASSERT_EQ(call(&source, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib), TWRC_XFERDONE) << "the next page comes";
    GlobalFree(dib);
    EXPECT_EQ(endTransfer(source), 0);
    EXPECT_EQ(nextNotification(source), MSG_NULL) << "no close request when told so";

    EXPECT_EQ(disable(source), TWRC_FAILURE);
    EXPECT_EQ(condition(&source), TWCC_INTERLOCK);
    // The test stops here without closeAll, since the injected fault leaves no way to disable the
    // source.
    EXPECT_EQ(call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source), TWRC_FAILURE)
        << "the source is still enabled";
}

TEST_F(TwainStandIns, CapabilitiesAnswerAndSetThePagesThatFollow)
{
    m_sandbox.addScanner("scanner", "ProductName=Caps\nWidth=8\nHeight=2\nPages=3\n");
    openDsm();
    TW_IDENTITY source = openSource("Caps");
    // Returns a block that the caller has to free after the triplet, whether the source accepted
    // the value or not.
    const auto oneValue = [](TW_UINT16 itemType, TW_UINT32 item) {
        const HGLOBAL block = GlobalAlloc(GHND, sizeof(TW_ONEVALUE));
        *static_cast<TW_ONEVALUE *>(GlobalLock(block)) = {itemType, item};
        GlobalUnlock(block);
        return block;
    };
    // The container comes from the source but is the caller's to free, so the item is copied out
    // first.
    const auto current = [&](TW_UINT16 cap) {
        TW_CAPABILITY capability{cap, 0, 0};
        EXPECT_EQ(call(&source, DG_CONTROL, DAT_CAPABILITY, MSG_GETCURRENT, &capability), TWRC_SUCCESS);
        const TW_UINT32 item = static_cast<TW_ONEVALUE *>(GlobalLock(capability.hContainer))->Item;
        GlobalFree(capability.hContainer);
        return item;
    };

    TW_CAPABILITY pixelTypes{ICAP_PIXELTYPE, 0, 0};
    ASSERT_EQ(call(&source, DG_CONTROL, DAT_CAPABILITY, MSG_GET, &pixelTypes), TWRC_SUCCESS);
    EXPECT_EQ(+pixelTypes.ConType, TWON_ENUMERATION);
    const auto *list = static_cast<const TW_ENUMERATION *>(GlobalLock(pixelTypes.hContainer));
    EXPECT_EQ(+list->NumItems, 3u);
    // The index counts from 0, so the default pixel type is the third of the three.
    EXPECT_EQ(+list->CurrentIndex, 2u);
    GlobalFree(pixelTypes.hContainer);

    for (const auto &[cap, itemType, item] : {std::tuple{ICAP_PIXELTYPE, TWTY_UINT16, TW_UINT32{TWPT_GRAY}},
                                              std::tuple{CAP_XFERCOUNT, TWTY_INT16, TW_UINT32{1}}}) {
        TW_CAPABILITY capability{cap, TWON_ONEVALUE, oneValue(itemType, item)};
        EXPECT_EQ(call(&source, DG_CONTROL, DAT_CAPABILITY, MSG_SET, &capability), TWRC_SUCCESS) << cap;
        GlobalFree(capability.hContainer);
    }
    EXPECT_EQ(current(ICAP_BITDEPTH), 8u) << "the depth follows the pixel type";
    // A depth of the pixel type may be set, one of another type not.
    for (const auto &[depth, result] : {std::pair{4u, TWRC_SUCCESS}, std::pair{24u, TWRC_FAILURE},
                                        std::pair{8u, TWRC_SUCCESS}}) {
        TW_CAPABILITY capability{ICAP_BITDEPTH, TWON_ONEVALUE, oneValue(TWTY_UINT16, depth)};
        EXPECT_EQ(call(&source, DG_CONTROL, DAT_CAPABILITY, MSG_SET, &capability), result) << depth;
        GlobalFree(capability.hContainer);
        if (result == TWRC_SUCCESS) {
            EXPECT_EQ(current(ICAP_BITDEPTH), depth);
        } else {
            EXPECT_EQ(condition(&source), TWCC_BADVALUE);
        }
    }
    // A count of 0 is refused, and the count of 1 set above stays in force, as the single page at
    // the end shows.
    TW_CAPABILITY badCount{CAP_XFERCOUNT, TWON_ONEVALUE, oneValue(TWTY_INT16, 0)};
    EXPECT_EQ(call(&source, DG_CONTROL, DAT_CAPABILITY, MSG_SET, &badCount), TWRC_FAILURE);
    EXPECT_EQ(condition(&source), TWCC_BADVALUE);
    GlobalFree(badCount.hContainer);
    // An enumeration whose current item lies beyond its block is never read there.
    const HGLOBAL shortList = GlobalAlloc(GHND, offsetof(TW_ENUMERATION, ItemList) + 2);
    *static_cast<TW_ENUMERATION *>(GlobalLock(shortList)) = {TWTY_UINT16, 3, 2, 0, {}};
    GlobalUnlock(shortList);
    TW_CAPABILITY beyond{ICAP_PIXELTYPE, TWON_ENUMERATION, shortList};
    EXPECT_EQ(call(&source, DG_CONTROL, DAT_CAPABILITY, MSG_SET, &beyond), TWRC_FAILURE);
    EXPECT_EQ(condition(&source), TWCC_BADVALUE);
    GlobalFree(shortList);
    TW_CAPABILITY unknown{0x8123, 0, 0};
    EXPECT_EQ(call(&source, DG_CONTROL, DAT_CAPABILITY, MSG_GET, &unknown), TWRC_FAILURE);
    EXPECT_EQ(condition(&source), TWCC_CAPUNSUPPORTED);

    // The settings had to be made before this point, because an enabled source refuses MSG_SET.
    ASSERT_EQ(enable(source), TWRC_SUCCESS);
    ASSERT_EQ(nextNotification(source), MSG_XFERREADY);
    TW_IMAGEINFO info{};
    ASSERT_EQ(call(&source, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
    EXPECT_EQ(+info.PixelType, TWPT_GRAY);
    TW_HANDLE dib = 0;
    ASSERT_EQ(call(&source, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib), TWRC_XFERDONE);
    GlobalFree(dib);
    EXPECT_EQ(endTransfer(source), 0) << "one page of three, as the count asked";
    EXPECT_EQ(disable(source), TWRC_SUCCESS);
    closeAll(source);
}

TEST_F(TwainStandIns, EntryPointHandsOutTheDsmAndItsMemoryFunctions)
{
    openDsm();
    TW_ENTRYPOINT entry{};
    entry.Size = 24; // the size of the record in a 32-bit program
    EXPECT_EQ(call(nullptr, DG_CONTROL, DAT_ENTRYPOINT, MSG_GET, &entry), TWRC_FAILURE);
    EXPECT_EQ(condition(), TWCC_BADVALUE);
    // The record is accepted only once Size matches this program's own layout; the smaller size
    // above was turned down with TWCC_BADVALUE.
    entry.Size = sizeof entry;
    ASSERT_EQ(call(nullptr, DG_CONTROL, DAT_ENTRYPOINT, MSG_GET, &entry), TWRC_SUCCESS);
    const TW_HANDLE block = entry.DSM_MemAllocate(16);
    EXPECT_EQ(GlobalSize(block), 16u);
    // Both ways of locking must give the same address, so the handed-out functions work on
    // ordinary global blocks.
    EXPECT_EQ(entry.DSM_MemLock(block), GlobalLock(block));
    entry.DSM_MemFree(block);
    TW_STATUS status{};
    // Calls through the pointer from the record instead of the loaded library's entry, and must
    // reach the same open DSM.
    EXPECT_EQ(entry.DSM_Entry(&m_application, nullptr, DG_CONTROL, DAT_STATUS, MSG_GET, &status), TWRC_SUCCESS);
    EXPECT_EQ(call(nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &m_window), TWRC_SUCCESS);
}

} // namespace
