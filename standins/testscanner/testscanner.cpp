/*
 * Answers TWAIN calls as a data source, with computed pages in place of a device. entry() has
 * dispatch() check each call and pass it by group and data type to a handler, then logs the
 * result. m_state follows the TWAIN states: 3 loaded, 4 open, 5 enabled, 6 page ready, 7
 * transferring. Handlers refuse calls out of turn; the usual order is open, enable, transfer and
 * end each page, disable, close. m_page, m_pagesLeft and m_rowsSent hold the progress, and a
 * failure leaves its reason in m_condition for a later status call.
 */
#include "testscanner.h"

#include "platform/globalmemory.h"
#include "platform/windowmessages.h"

#include <QDir>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// "DG/0xDAT/0xMSG", as the call log names a triplet.
std::string tripletText(TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG)
{
    std::ostringstream text;
    // std::hex stays in force for what follows it, so DG is decimal and the rest hexadecimal: 1,
    // 3, 1025 gives "1/0x3/0x401". The settings read triplets in the same form.
    text << DG << std::hex << "/0x" << DAT << "/0x" << MSG;
    return text.str();
}

[[noreturn]] void dispatchForEver()
{
    // The loop keeps serving the windows of the calling thread, so the application stays
    // responsive while its call does not return.
    MSG message{};
    for (;;) {
        // A quit request ends no dialog here: the next wait takes the messages after it.
        if (GetMessageW(&message, 0, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
}

// A text of 34 bytes fills the field with no NUL, as some drivers leave it.
void copyText(TW_STR32 field, const std::string &text)
{
    // Cleared first, so that a shorter text ends in a NUL and leaves no old bytes behind it.
    std::memset(field, 0, sizeof(TW_STR32));
    std::memcpy(field, text.data(), std::min(text.size(), sizeof(TW_STR32)));
}

} // namespace

TestScanner &TestScanner::instance()
{
    // Built at the first call and then shared by all callers, which is how the state lasts from
    // one TWAIN call to the next.
    static TestScanner scanner;
    return scanner;
}

TW_UINT16 TestScanner::fail(TW_UINT16 condition)
{
    // The return code only tells that the call failed. The reason waits here until it is asked
    // for, and a later failure replaces it.
    m_condition = condition;
    return TWRC_FAILURE;
}

TW_UINT16 TestScanner::entry(pTW_IDENTITY origin, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF data)
{
    const TW_UINT16 result = dispatch(origin, DG, DAT, MSG, data);
    // Logged only once the result is known, so a call that arrives while dispatch() is still
    // running gets its line first.
    logCall(DG, DAT, MSG, result);
    return result;
}

void TestScanner::logCall(TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_UINT16 result) const
{
    appendToCallLog(tripletText(DG, DAT, MSG) + ' ' + std::to_string(result));
}

void TestScanner::hang(TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG) const
{
    // Written before the loop starts, because entry() never gets to log a call that does not
    // return.
    appendToCallLog(tripletText(DG, DAT, MSG) + " hangs");
    dispatchForEver();
}

void TestScanner::appendToCallLog(const std::string &line) const
{
    if (m_settings.callLog.empty())
        return;
    // Opened and closed again for each line, so the lines so far are in the file even if the
    // process is ended during a hang.
    std::ofstream log(m_settings.callLog, std::ios::app);
    log << line << '\n';
}

TW_UINT16 TestScanner::dispatch(pTW_IDENTITY origin, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF data)
{
    // Until it is opened, the source follows its settings file as it is now.
    if (m_state == 3)
        m_settings = ScannerSettings::load();
    // The configured failures come before all other checks, so they also hit calls with bad
    // arguments or in the wrong state. A triplet that is in both sets fails and does not hang.
    if (m_settings.failingTriplets.count({DG, DAT, MSG}) != 0)
        return fail(m_settings.failCondition);
    if (m_settings.hangingTriplets.count({DG, DAT, MSG}) != 0)
        hang(DG, DAT, MSG);
    // A file transfer alone has no data: the page goes to the file set up before.
    const bool withoutData = DG == DG_IMAGE && DAT == DAT_IMAGEFILEXFER;
    // The handlers use both pointers without another test, so a null one has to be stopped here.
    if ((data == nullptr && !withoutData) || origin == nullptr)
        return fail(TWCC_BADVALUE);
    if (DG == DG_CONTROL)
        return control(origin, DAT, MSG, data);
    if (DG == DG_IMAGE && m_state >= 4)
        return image(DAT, MSG, data);
    return fail(m_state < 4 ? TWCC_SEQERROR : TWCC_BADPROTOCOL);
}

TW_UINT16 TestScanner::control(pTW_IDENTITY origin, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF data)
{
    if (DAT == DAT_IDENTITY)
        return identity(*origin, MSG, *static_cast<TW_IDENTITY *>(data));
    if (DAT == DAT_ENTRYPOINT && MSG == MSG_SET) {
        if (m_state != 3)
            return fail(TWCC_SEQERROR);
        m_dsmEntry = static_cast<TW_ENTRYPOINT *>(data)->DSM_Entry;
        return TWRC_SUCCESS;
    }
    // The DSM asks a source that failed to open why.
    if (DAT == DAT_STATUS && MSG == MSG_GET)
        return status(*static_cast<TW_STATUS *>(data));
    // m_capabilities exists only between MSG_OPENDS and MSG_CLOSEDS, and handlers below use it.
    // Only identity, entry point and status are answered before that.
    if (m_state < 4)
        return fail(TWCC_SEQERROR);
    switch (DAT) {
    case DAT_USERINTERFACE:
        return userInterface(MSG);
    case DAT_EVENT:
        return MSG == MSG_PROCESSEVENT ? processEvent(*static_cast<TW_EVENT *>(data)) : fail(TWCC_BADPROTOCOL);
    case DAT_PENDINGXFERS:
        return pendingTransfers(MSG, *static_cast<TW_PENDINGXFERS *>(data));
    case DAT_CAPABILITY:
        return capability(MSG, *static_cast<TW_CAPABILITY *>(data));
    case DAT_SETUPMEMXFER:
        return MSG == MSG_GET ? setupMemoryTransfer(*static_cast<TW_SETUPMEMXFER *>(data)) : fail(TWCC_BADPROTOCOL);
    case DAT_SETUPFILEXFER:
        return setupFileTransfer(MSG, *static_cast<TW_SETUPFILEXFER *>(data));
    default:
        return fail(TWCC_BADPROTOCOL);
    }
}

TW_UINT16 TestScanner::image(TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF data)
{
    // dispatch() lets image calls in from state 4 on. The layout needs no more than that, while
    // the transfers test for state 6 or 7 themselves.
    if (MSG != MSG_GET)
        return fail(TWCC_BADPROTOCOL);
    switch (DAT) {
    case DAT_IMAGEINFO:
        if (m_state < 6)
            return fail(TWCC_SEQERROR);
        *static_cast<TW_IMAGEINFO *>(data) = currentPage().info();
        return TWRC_SUCCESS;
    case DAT_IMAGELAYOUT:
        return imageLayout(*static_cast<TW_IMAGELAYOUT *>(data));
    case DAT_IMAGENATIVEXFER:
        return nativeTransfer(*static_cast<TW_HANDLE *>(data));
    case DAT_IMAGEMEMXFER:
        return memoryTransfer(*static_cast<TW_IMAGEMEMXFER *>(data));
    case DAT_IMAGEFILEXFER:
        return fileTransfer();
    default:
        return fail(TWCC_BADPROTOCOL);
    }
}

TW_IDENTITY TestScanner::ownIdentity() const
{
    // Id stays 0 here; identity() puts in the one the caller passed.
    TW_IDENTITY identity{};
    identity.Version = {1, 0, TWLG_ENGLISH, TWCY_AUSTRIA, {}};
    copyText(identity.Version.Info, m_settings.versionInfo);
    identity.ProtocolMajor = 2;
    identity.ProtocolMinor = 4;
    identity.SupportedGroups = DG_CONTROL | DG_IMAGE | DF_DS2;
    copyText(identity.Manufacturer, m_settings.manufacturer);
    copyText(identity.ProductFamily, m_settings.productFamily);
    copyText(identity.ProductName, m_settings.productName);
    return identity;
}

TW_UINT16 TestScanner::identity(const TW_IDENTITY &origin, TW_UINT16 MSG, TW_IDENTITY &source)
{
    switch (MSG) {
    case MSG_GET: {
        // Saved first, as the next line overwrites all of `source`. Before opening, the answer
        // follows the current settings; afterwards it is the identity fixed at opening.
        const TW_UINT32 id = m_state == 3 ? source.Id : m_identity.Id;
        source = m_state == 3 ? ownIdentity() : m_identity;
        source.Id = id;
        return TWRC_SUCCESS;
    }
    case MSG_OPENDS:
        if (m_state != 3)
            return fail(TWCC_SEQERROR);
        m_identity = ownIdentity();
        // The Id has to be taken over before `source` is overwritten with the full identity.
        m_identity.Id = source.Id;
        source = m_identity;
        // Copies of both identities are kept because notify() passes their addresses to the DSM
        // long after this call has returned.
        m_application = origin;
        m_capabilities.emplace(m_settings);
        m_condition = TWCC_SUCCESS;
        m_state = 4;
        return TWRC_SUCCESS;
    case MSG_CLOSEDS:
        // An enabled source has to be disabled first. Closing drops the capabilities, so values an
        // application set do not last into the next opening.
        if (m_state != 4)
            return fail(TWCC_SEQERROR);
        m_capabilities.reset();
        m_notifications.clear();
        m_state = 3;
        return TWRC_SUCCESS;
    default:
        return fail(TWCC_BADPROTOCOL);
    }
}

TW_UINT16 TestScanner::userInterface(TW_UINT16 MSG)
{
    if (MSG == MSG_ENABLEDS) {
        if (m_state != 4)
            return fail(TWCC_SEQERROR);
        // There is no user interface to wait for: the pages are ready at once.
        m_state = 5;
        const TW_INT16 wanted = m_capabilities->transferCount();
        // With 2 pages, a count of -1 gives 2, a count of 1 gives 1 and a count of 5 gives 2.
        m_pagesLeft = wanted < 0 ? m_settings.pages : std::min<int>(wanted, m_settings.pages);
        m_page = 1;
        m_rowsSent = 0;
        if (m_pagesLeft > 0) {
            // Set before notify(), because the application may react to the message at once and a
            // transfer needs state 6.
            m_state = 6;
            notify(MSG_XFERREADY);
        } else {
            notify(MSG_CLOSEDSREQ);
        }
        return TWRC_SUCCESS;
    }
    if (MSG == MSG_DISABLEDS) {
        // In states 6 and 7 the pages left have to be ended or reset first, which leads back to 5.
        if (m_state != 5)
            return fail(TWCC_SEQERROR);
        // A message nobody fetched would otherwise be delivered after the next enabling.
        m_notifications.clear();
        m_state = 4;
        return TWRC_SUCCESS;
    }
    return fail(TWCC_BADPROTOCOL);
}

void TestScanner::notify(TW_UINT16 message)
{
    m_notifications.push_back(message);
    // The message goes both ways: by callback when the DSM has given its entry point, and through
    // the queue for applications that pass on their events. The callback does not take it out of
    // the queue.
    if (m_dsmEntry)
        m_dsmEntry(&m_identity, &m_application, DG_CONTROL, DAT_NULL, message, nullptr);
}

TW_UINT16 TestScanner::processEvent(TW_EVENT &event)
{
    if (m_state < 5)
        return fail(TWCC_SEQERROR);
    // The event itself is not looked at: this source has no windows of its own,
    // so every event only carries a waiting notification to the application.
    if (m_notifications.empty()) {
        // TWRC_NOTDSEVENT leaves the event to the application. Otherwise one call hands over one
        // message, the oldest first.
        event.TWMessage = MSG_NULL;
        return TWRC_NOTDSEVENT;
    }
    event.TWMessage = m_notifications.front();
    m_notifications.pop_front();
    return TWRC_DSEVENT;
}

TW_UINT16 TestScanner::pendingTransfers(TW_UINT16 MSG, TW_PENDINGXFERS &pending)
{
    switch (MSG) {
    case MSG_GET:
        break;
    case MSG_ENDXFER:
        // State 6 is enough, so an application can skip a page without having transferred it.
        if (m_state < 6)
            return fail(TWCC_SEQERROR);
        endPage();
        break;
    case MSG_RESET:
        if (m_state != 6)
            return fail(TWCC_SEQERROR);
        // Drops the remaining pages without a close request, unlike the end of the last page in
        // endPage().
        m_pagesLeft = 0;
        m_state = 5;
        break;
    default:
        return fail(TWCC_BADPROTOCOL);
    }
    pending = {static_cast<TW_UINT16>(m_pagesLeft), 0};
    return TWRC_SUCCESS;
}

void TestScanner::endPage()
{
    --m_pagesLeft;
    ++m_page;
    m_rowsSent = 0;
    // With 2 pages, the first call leaves 1 page, page number 2 and state 6, the second 0 pages
    // and state 5. No new MSG_XFERREADY is sent for page 2; the application learns of it from the
    // count that pendingTransfers() returns.
    m_state = m_pagesLeft > 0 ? 6 : 5;
    if (m_pagesLeft == 0 && m_settings.closeRequestAfterLastPage)
        notify(MSG_CLOSEDSREQ);
}

TW_UINT16 TestScanner::status(TW_STATUS &status)
{
    status = {m_condition, 0};
    // A condition is reported once; asking again gives TWCC_SUCCESS until something else fails.
    m_condition = TWCC_SUCCESS;
    return TWRC_SUCCESS;
}

TW_UINT16 TestScanner::capability(TW_UINT16 MSG, TW_CAPABILITY &capability)
{
    TW_UINT16 condition = TWCC_SUCCESS;
    // Values may be set only in state 4, so pixel type and mechanism cannot change while pages are
    // being transferred.
    const TW_UINT16 result = m_capabilities->handle(MSG, capability, m_state == 4, condition);
    return result == TWRC_SUCCESS ? result : fail(condition);
}

PageImage TestScanner::currentPage() const
{
    // Pixel type and depth come from the capabilities, since the application may have changed
    // them; the rest comes from the settings. The object holds no pixels, so making one for each
    // call costs little.
    return PageImage(m_settings.width, m_settings.height, m_settings.resolution, m_capabilities->pixelType(), m_page,
                     m_capabilities->bitDepth(), m_settings.bwColours);
}

TW_UINT16 TestScanner::imageLayout(TW_IMAGELAYOUT &layout)
{
    layout = {};
    layout.Frame.Right = {static_cast<TW_INT16>(m_settings.width / m_settings.resolution), 0};
    layout.Frame.Bottom = {static_cast<TW_INT16>(m_settings.height / m_settings.resolution), 0};
    layout.DocumentNumber = 1;
    // The layout is also answered before the source is enabled, and max() keeps the number at 1 or
    // more even then.
    layout.PageNumber = static_cast<TW_UINT32>(std::max(m_page, 1));
    layout.FrameNumber = 1;
    return TWRC_SUCCESS;
}

TW_UINT16 TestScanner::setupMemoryTransfer(TW_SETUPMEMXFER &setup)
{
    const std::uint32_t row = currentPage().rowBytes();
    // Least, most and preferred buffer size: one row, the whole page and 64 rows. An RGB page of
    // 850 by 1100 at 24 bits gives 2550, 2805000 and 163200 bytes.
    setup = {row, row * static_cast<std::uint32_t>(m_settings.height), row * 64};
    return TWRC_SUCCESS;
}

bool TestScanner::transferAllowed(TW_UINT16 mechanism) const
{
    // A page in memory takes several calls, the later ones in state 7. A native or file transfer
    // is a single call, so it starts only from state 6. The mechanism must also be the one
    // currently set.
    return (m_state == 6 || (m_state == 7 && mechanism == TWSX_MEMORY))
           && m_capabilities->transferMechanism() == mechanism;
}

TW_UINT16 TestScanner::nativeTransfer(TW_HANDLE &image)
{
    if (!transferAllowed(TWSX_NATIVE))
        return fail(TWCC_SEQERROR);
    m_state = 7;
    // A cancelled page stays in state 7 like a finished one: the application still has to end it
    // with MSG_ENDXFER to get to the next.
    if (m_settings.cancelledPages.count(m_page) != 0)
        return TWRC_CANCEL;
    image = currentPage().nativeImage();
    if (image == 0) {
        // Back to 6, so that the application can try the same page again.
        m_state = 6;
        return fail(TWCC_LOWMEMORY);
    }
    return TWRC_XFERDONE;
}

TW_UINT16 TestScanner::memoryTransfer(TW_IMAGEMEMXFER &strip)
{
    if (!transferAllowed(TWSX_MEMORY))
        return fail(TWCC_SEQERROR);
    const PageImage page = currentPage();
    // Cancelling happens only before the first strip; a page that has begun is carried through.
    if (m_rowsSent == 0 && m_settings.cancelledPages.count(m_page) != 0) {
        m_state = 7;
        return TWRC_CANCEL;
    }
    const std::uint32_t rowBytes = page.rowBytes();
    const std::uint32_t length = strip.Memory.Length;
    auto *memory = static_cast<std::uint8_t *>(GlobalLock(strip.Memory.TheMem));
    // The rows are counted from the stated length, so the block must really be that large, and it
    // must hold at least one row. A refusal changes neither state nor position, and the call can
    // be repeated with another buffer.
    if (memory == nullptr || length < rowBytes || GlobalSize(strip.Memory.TheMem) < length) {
        if (memory)
            GlobalUnlock(strip.Memory.TheMem);
        return fail(TWCC_BADVALUE);
    }
    // Only whole rows are sent: 10000 bytes hold 3 rows of 2550. With 1100 rows that makes 366
    // such strips and a last one of 2 rows.
    const int rows = std::min<int>(static_cast<int>(length / rowBytes), page.height() - m_rowsSent);
    for (int i = 0; i < rows; ++i) {
        const auto row = page.row(m_rowsSent + i);
        std::copy(row.begin(), row.end(), memory + std::size_t{rowBytes} * i);
    }
    GlobalUnlock(strip.Memory.TheMem);
    strip.Compression = TWCP_NONE;
    strip.BytesPerRow = rowBytes;
    strip.Columns = static_cast<TW_UINT32>(page.width());
    strip.Rows = static_cast<TW_UINT32>(rows);
    strip.XOffset = 0;
    // The offset of the first row in this strip, so it is taken before m_rowsSent moves on.
    strip.YOffset = static_cast<TW_UINT32>(m_rowsSent);
    strip.BytesWritten = rowBytes * static_cast<TW_UINT32>(rows);
    m_rowsSent += rows;
    m_state = 7;
    return m_rowsSent == page.height() ? TWRC_XFERDONE : TWRC_SUCCESS;
}

// The default file: "TWAIN.BMP" in the temporary folder, or the unwritten file
// of the settings. Only BMP files are written.
TW_SETUPFILEXFER TestScanner::defaultFile() const
{
    TW_SETUPFILEXFER file{};
    const std::string name = m_settings.unwrittenDefaultFile.empty() ? QDir::temp().filePath("TWAIN.BMP").toStdString()
                                                                     : m_settings.unwrittenDefaultFile;
    // The structure starts as zeros and its last byte is never written, so a name that is too long
    // is cut but still ends in a NUL.
    std::memcpy(file.FileName, name.data(), std::min(name.size(), sizeof file.FileName - 1));
    file.Format = TWFF_BMP;
    return file;
}

TW_UINT16 TestScanner::setupFileTransfer(TW_UINT16 MSG, TW_SETUPFILEXFER &setup)
{
    // An empty name means that no file is set up yet, so the first call of any kind fills in the
    // default. Setting an empty name therefore brings the default back at the next call.
    if (m_file.FileName[0] == '\0' || MSG == MSG_RESET)
        m_file = defaultFile();
    switch (MSG) {
    case MSG_GET:
    case MSG_RESET:
        setup = m_file;
        return TWRC_SUCCESS;
    case MSG_GETDEFAULT:
        setup = defaultFile();
        return TWRC_SUCCESS;
    case MSG_SET:
        if (m_state != 4 && m_state != 6)
            return fail(TWCC_SEQERROR);
        // fileTransfer() uses the name as a C string, so it must end within its field.
        if (setup.Format != TWFF_BMP || std::memchr(setup.FileName, '\0', sizeof setup.FileName) == nullptr)
            return fail(TWCC_BADVALUE);
        m_file = setup;
        return TWRC_SUCCESS;
    default:
        return fail(TWCC_BADPROTOCOL);
    }
}

TW_UINT16 TestScanner::fileTransfer()
{
    if (!transferAllowed(TWSX_FILE))
        return fail(TWCC_SEQERROR);
    m_state = 7;
    if (m_settings.cancelledPages.count(m_page) != 0)
        return TWRC_CANCEL;
    TW_SETUPFILEXFER file{};
    // Asked through the handler and not read from m_file, so that the default is there even if the
    // application never set a file up. MSG_GET cannot fail.
    setupFileTransfer(MSG_GET, file);
    // As a driver that claims a page it never wrote.
    if (!m_settings.unwrittenDefaultFile.empty() && file.FileName == m_settings.unwrittenDefaultFile)
        return TWRC_XFERDONE;
    const std::vector<std::uint8_t> bytes = currentPage().bmpFile();
    // An older file of that name is replaced.
    std::ofstream out(file.FileName, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A file that could not be opened ends here too, as writing to it fails. In state 6 the
    // application may set up another file and try the page again.
    if (!out) {
        m_state = 6;
        return fail(TWCC_FILEWRITEERROR);
    }
    return TWRC_XFERDONE;
}
