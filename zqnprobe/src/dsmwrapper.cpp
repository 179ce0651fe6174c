/*
 * Drives the source through a scan and keeps the last page's memory block for saving. For each
 * page transferImages gets the image info, fetches the bitmap into m_dib, checks and shows it,
 * then ends the transfer and learns whether more pages wait. Failures and a cancel after the info
 * go through abandonTransfer instead, except when ending the page is itself what failed. saveImage
 * later reads the same block again, so it works only while m_dib is held.
 */
#include "twain/dsmwrapper.h"

#include "platform/globalmemory.h"
#include "twain/dibimage.h"
#include "twain/lockedmemory.h"
#include "twain/scanresultsink.h"
#include "twain/twainstring.h"
#include "utilities/componentlogger.h"

#include <QByteArray>
#include <QSaveFile>
#include <QtEndian>

#include <log4cplus/loggingmacros.h>

ZQN_COMPONENT_LOGGER("DSMW")

namespace {

constexpr std::size_t FileHeaderBytes = 14;

// Tested against what the source says of the page, apart from the bitmap's own header.
bool isShownBitCount(TW_INT16 bitsPerPixel)
{
    return bitsPerPixel == 1 || bitsPerPixel == 8 || bitsPerPixel == 24;
}

// "BM", the file size, two reserved words, the offset of the pixels: little-endian.
QByteArray fileHeader(const DibImage &image)
{
    // The zero fill already sets the reserved words at offsets 6 to 9. An 8-bit page with a
    // 40-byte header and 256 colours of 4 bytes has its pixels at 14 + 40 + 1024 = 1078.
    QByteArray header(FileHeaderBytes, '\0');
    auto *bytes = reinterpret_cast<uchar *>(header.data());
    // Little-endian order puts 0x42, 'B', before 0x4D, 'M'.
    qToLittleEndian<quint16>(0x4D42, bytes);
    qToLittleEndian<quint32>(static_cast<quint32>(FileHeaderBytes + image.bytes()), bytes + 2);
    qToLittleEndian<quint32>(static_cast<quint32>(FileHeaderBytes + image.pixelOffset()), bytes + 10);
    return header;
}

} // namespace

DSMWrapper::DSMWrapper(ScanResultSink &sink)
    : m_sink(sink)
{}

DSMWrapper::~DSMWrapper()
{
    freeImage();
}

void DSMWrapper::onDataSourceIdentity(TW_IDENTITY identity)
{
    m_sink.addDataSource(identity);
    // Logged after the sink let go of its lock: the log window's appender takes it too.
    LOG4CPLUS_INFO(logger(), "Adding '" << twainString(identity.ProductName) << ":" << identity.Id
                                        << "' to data sources OK.");
}

// The event field has no room for the address of a message on this platform,
// and sources do not read it: the call only fetches a waiting notification.
TW_UINT16 DSMWrapper::processEvent()
{
    TW_EVENT event{0, MSG_NULL};
    // If the source does not claim the event, whatever it left in the message field is ignored.
    if (callDataSource(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event) != TWRC_DSEVENT)
        return MSG_NULL;
    return event.TWMessage;
}

bool DSMWrapper::getImageInfo()
{
    // Cleared first, so that a failed call leaves no figures of the page before.
    m_imageInfo = {};
    LOG4CPLUS_INFO(logger(), "Getting the image info...");
    if (callDataSource(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &m_imageInfo) != TWRC_SUCCESS) {
        LOG4CPLUS_FATAL(logger(), "Error while trying to get the image information!");
        return false;
    }
    return true;
}

// Three pages give pending counts of 2, 1 and 0, and so More, More and Done. Pages shown before a
// failure stay shown, though the result is false.
bool DSMWrapper::transferImages()
{
    for (;;) {
        switch (transferPage()) {
        case PageResult::More:
            continue;
        case PageResult::Done:
            return true;
        case PageResult::Failed:
            return false;
        }
    }
}

DSMWrapper::PageResult DSMWrapper::transferPage()
{
    if (!getImageInfo()) {
        abandonTransfer();
        return PageResult::Failed;
    }
    // The call below overwrites m_dib, so the earlier block has to be freed first or its handle
    // would be lost. From here on the earlier page can no longer be saved.
    freeImage();
    LOG4CPLUS_INFO(logger(), "Starting the transfer..");
    const TW_UINT16 result = callDataSource(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &m_dib);
    switch (result) {
    case TWRC_XFERDONE:
        if (acceptImage())
            return finishPage();
        abandonTransfer();
        return PageResult::Failed;
    case TWRC_CANCEL:
        LOG4CPLUS_INFO(logger(), "Canceled transfer image");
        LOG4CPLUS_INFO(logger(), "Stop any transfer we may have started but could not finish...");
        // The state drops to 4 only once the source has confirmed that nothing is left in
        // transfer.
        if (!abandonTransfer())
            return PageResult::Failed;
        setState(4);
        return PageResult::Done;
    case TWRC_FAILURE:
        LOG4CPLUS_FATAL(logger(), "Failed to transfer image");
        break;
    default:
        // No other result is allowed here; asking again would never end.
        LOG4CPLUS_FATAL(logger(), "Unexpected result " << result << " of the transfer");
        break;
    }
    abandonTransfer();
    return PageResult::Failed;
}

DSMWrapper::PageResult DSMWrapper::finishPage()
{
    LOG4CPLUS_INFO(logger(), "Checking to see if there are more images to transfer...");
    TW_PENDINGXFERS pending{};
    if (callDataSource(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending) != TWRC_SUCCESS) {
        LOG4CPLUS_FATAL(logger(), "failed to properly end the transfer");
        return PageResult::Failed;
    }
    LOG4CPLUS_INFO(logger(), "Remaining images to transfer: " << pending.Count);
    // TWAIN lets a source that does not know how many pages remain report -1; that is not 0
    // either, so another page is asked for.
    if (pending.Count != 0)
        return PageResult::More;
    setState(4);
    return PageResult::Done;
}

// False only for a block that cannot be locked or read as a bitmap. A page that cannot be shown,
// such as a compressed one, is still accepted and can be saved. The lock ends on return, before
// the transfer is ended; the picture has its own pixels and does not depend on it.
bool DSMWrapper::acceptImage()
{
    const LockedMemory memory(m_dib);
    if (memory.data() == nullptr) {
        LOG4CPLUS_FATAL(logger(), "Unable to lock memory, transfer failed");
        return false;
    }
    const std::optional<DibImage> image = DibImage::read(memory.data(), memory.size());
    if (!image) {
        LOG4CPLUS_FATAL(logger(), "The transferred image is no bitmap of 1, 8 or 24 bits that fits its memory");
        return false;
    }
    if (m_imageInfo.Compression == TWCP_NONE && isShownBitCount(m_imageInfo.BitsPerPixel)) {
        const QImage picture = image->toImage();
        if (!picture.isNull())
            m_sink.showImage(picture);
    }
    return true;
}

// Ends the page in transfer and drops the ones still pending, so that the
// source is back where it can be disabled.
bool DSMWrapper::abandonTransfer()
{
    // Ending the current page reports how many are left. The reset is sent only if that count is
    // not 0, and its failure counts as failure of the whole.
    TW_PENDINGXFERS pending{};
    if (callDataSource(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending) != TWRC_SUCCESS
        || (pending.Count != 0 && callDataSource(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending) != TWRC_SUCCESS)) {
        LOG4CPLUS_FATAL(logger(), "failed to properly end the transfer");
        return false;
    }
    return true;
}

void DSMWrapper::freeImage()
{
    if (m_dib != 0)
        GlobalFree(m_dib);
    // Zero marks that no page is held, so a second call frees nothing and hasImage turns false.
    m_dib = 0;
}

// Through a temporary file beside the target, renamed over it at the end: a
// failure leaves an earlier file as it was.
bool DSMWrapper::saveImage(const QString &path)
{
    if (m_dib == 0 || path.isEmpty())
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        LOG4CPLUS_FATAL(logger(), "Unable to open file " << path.toStdString());
        return false;
    }
    // The bitmap read below only points into the block, so the lock must last until the bytes are
    // written.
    const LockedMemory memory(m_dib);
    if (memory.data() == nullptr) {
        LOG4CPLUS_FATAL(logger(), "Unable to lock memory, transfer failed");
        return false;
    }
    const std::optional<DibImage> image = DibImage::read(memory.data(), memory.size());
    if (!image)
        return false;
    const auto bytes = static_cast<qint64>(image->bytes());
    // The tests run in order: commit is reached only after both writes came out whole, and without
    // it QSaveFile discards the temporary file.
    if (file.write(fileHeader(*image)) != static_cast<qint64>(FileHeaderBytes)
        || file.write(reinterpret_cast<const char *>(image->data()), bytes) != bytes || !file.commit()) {
        LOG4CPLUS_FATAL(logger(), "Unable to write file " << path.toStdString());
        return false;
    }
    LOG4CPLUS_INFO(logger(), "Image saved under " << path.toStdString());
    return true;
}
