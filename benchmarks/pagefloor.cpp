/*
 * Times making a page, encoding it, decoding it and copying its compressed bytes over a socket
 * pair, and carries the figures between processes as one line of text. The measurement makes two
 * passes over the same page: the first lets each step meet new memory, the second works in buffers
 * written beforehand. The first pass has to run first, because memory it frees may be handed out
 * again already touched. Its compressed size also sizes the second pass's receive buffer, so a
 * failure in the first ends the measurement.
 */
#include "pagefloor.h"

#include "imaging/packeddib.h"
#include "imaging/tiffcodec.h"
#include "pageimage.h"
#include "platform/globalmemory.h"
#include "platform/peersocket.h"
#include "platform/thread.h"
#include "support/socketpair.h"

#include <QStringList>

#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::unique_ptr<std::uint8_t[]>;

template <class Work>
double millisecondsOf(Work work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// `size` bytes that are written once before any step uses them.
Bytes touchedBytes(std::size_t size)
{
    // Without an initialiser the new bytes stay unwritten, so it is the memset that makes the
    // system supply the memory, before a timing starts.
    Bytes bytes(new std::uint8_t[size]);
    std::memset(bytes.get(), 0, size);
    return bytes;
}

// The page's bytes in a block of the shared global memory, freed at the end.
class NativePage
{
public:
    explicit NativePage(const PageImage &page)
        : m_block(page.nativeImage())
        , m_bytes(static_cast<const std::uint8_t *>(GlobalLock(m_block)))
    {}
    ~NativePage()
    {
        GlobalUnlock(m_block);
        GlobalFree(m_block);
    }
    // A copy would unlock and free the same block a second time.
    NativePage(const NativePage &) = delete;
    NativePage &operator=(const NativePage &) = delete;

    const std::uint8_t *bytes() const { return m_bytes; }
    std::size_t size() const { return m_bytes != nullptr ? GlobalSize(m_block) : 0; }

private:
    // Declared before m_bytes because members are initialised in this order, and the lock needs
    // the block.
    HGLOBAL m_block;
    const std::uint8_t *m_bytes;
};

// The time to move `size` bytes from one end of a socket pair to a reader at
// the other, into `received`.
double copyOverSocketPair(const std::uint8_t *bytes, std::size_t size, std::uint8_t *received)
{
    const auto ends = testing_support::createSocketPair(platform::Handle::Kind::Stream);
    // The pair exists before the clock starts, but starting and joining the reader thread count
    // towards the copy.
    return millisecondsOf([&] {
        // The reader runs beside the sender: a page larger than the socket's buffers would
        // otherwise block the send with nobody to drain it.
        platform::Thread reader([&] { platform::receiveAll(ends.second, received, size); });
        platform::sendAll(ends.first, bytes, size);
        // Joining here ends the timing only when the reader is done, and keeps the captured
        // references valid for as long as it runs.
        reader.join();
    });
}

// The page encoded and decoded again: its TIFF bytes, or none when a step failed.
std::optional<std::vector<std::uint8_t>> encodeAndDecode(const std::uint8_t *dibBytes, std::size_t size,
                                                         std::uint8_t *decoded, std::uint8_t jpegQuality,
                                                         FloorSteps &steps)
{
    const auto dib = quillmere::imaging::PackedDib::read(dibBytes, size);
    if (!dib)
        return std::nullopt;
    std::vector<std::uint8_t> tiff;
    steps.encoding = millisecondsOf([&] { tiff = quillmere::imaging::TiffCodec::encode(*dib, jpegQuality); });
    std::optional<std::size_t> decodedBytes;
    steps.decoding = millisecondsOf(
        [&] { decodedBytes = quillmere::imaging::TiffCodec::decode(tiff.data(), tiff.size(), decoded, size); });
    // An empty optional never equals a size, so this one comparison covers both a failed decode
    // and one of the wrong length.
    if (tiff.empty() || decodedBytes != size)
        return std::nullopt;
    return tiff;
}

// As the chain's processes do it: the page in a new global block, as the
// scanner makes it, decoded into new memory, received into new memory.
std::optional<std::vector<std::uint8_t>> firstTouchSteps(const PageImage &page, std::uint8_t jpegQuality,
                                                         FloorSteps &steps)
{
    std::unique_ptr<NativePage> native;
    steps.producing = millisecondsOf([&] { native = std::make_unique<NativePage>(page); });
    // Left unwritten on purpose: std::make_unique would zero the array, and the decoder would no
    // longer be the first to touch it.
    const Bytes decoded(new std::uint8_t[native->size()]);
    std::optional<std::vector<std::uint8_t>> tiff =
        encodeAndDecode(native->bytes(), native->size(), decoded.get(), jpegQuality, steps);
    if (!tiff)
        return std::nullopt;
    const Bytes received(new std::uint8_t[tiff->size()]);
    steps.copying = copyOverSocketPair(tiff->data(), tiff->size(), received.get());
    return tiff;
}

// The same work again, every byte of its memory touched before: what is
// left is the work itself.
bool touchedSteps(const PageImage &page, std::uint8_t jpegQuality, std::size_t compressedBytes, FloorSteps &steps)
{
    const std::size_t size = page.nativeImageSize();
    const Bytes dib = touchedBytes(size);
    const Bytes decoded = touchedBytes(size);
    // Sized by the first pass, before this pass has encoded anything, so that it can be touched
    // outside the timings.
    const Bytes received = touchedBytes(compressedBytes);
    steps.producing = millisecondsOf([&] { page.writeNativeImage(dib.get()); });
    const std::optional<std::vector<std::uint8_t>> tiff =
        encodeAndDecode(dib.get(), size, decoded.get(), jpegQuality, steps);
    // The copy below writes tiff->size() bytes into a buffer of compressedBytes, so a differing
    // size must stop here.
    if (!tiff || tiff->size() != compressedBytes)
        return false;
    steps.copying = copyOverSocketPair(tiff->data(), tiff->size(), received.get());
    return true;
}

} // namespace

std::optional<PageFloor> PageFloor::measure(const PageImage &page, std::uint8_t jpegQuality)
{
    PageFloor floor;
    const std::optional<std::vector<std::uint8_t>> tiff = firstTouchSteps(page, jpegQuality, floor.firstTouch);
    if (!tiff || !touchedSteps(page, jpegQuality, tiff->size(), floor.touched))
        return std::nullopt;
    floor.pageBytes = page.nativeImageSize();
    floor.compressedBytes = tiff->size();
    // The raw copy gets buffers of its own, filled outside the timing, so that only the transfer
    // is counted.
    const Bytes dib = touchedBytes(floor.pageBytes);
    page.writeNativeImage(dib.get());
    const Bytes received = touchedBytes(floor.pageBytes);
    floor.rawCopying = copyOverSocketPair(dib.get(), floor.pageBytes, received.get());
    return floor;
}

QString PageFloor::toLine() const
{
    QStringList words{QStringLiteral("floor")};
    // First touch goes before touched, four steps each; fromLine reads by position and relies on
    // this same order.
    for (const FloorSteps *steps : {&firstTouch, &touched})
        for (const double step : {steps->producing, steps->encoding, steps->decoding, steps->copying})
            words << QString::number(step);
    words << QString::number(rawCopying) << QString::number(pageBytes) << QString::number(compressedBytes);
    return words.join(' ');
}

std::optional<PageFloor> PageFloor::fromLine(const QString &line)
{
    const QStringList words = line.trimmed().split(' ');
    // The marker, two times four steps, the raw copy and two sizes make 1 + 8 + 3 = 12 words.
    if (words.size() != 12 || words[0] != QStringLiteral("floor"))
        return std::nullopt;
    PageFloor floor;
    int next = 1;
    for (FloorSteps *steps : {&floor.firstTouch, &floor.touched})
        for (double *step : {&steps->producing, &steps->encoding, &steps->decoding, &steps->copying})
            *step = words[next++].toDouble();
    floor.rawCopying = words[next++].toDouble();
    floor.pageBytes = words[next++].toULongLong();
    // After the eight steps next is 9, so the raw copy is word 9, the page size word 10 and this
    // the last, word 11.
    floor.compressedBytes = words[next].toULongLong();
    return floor;
}
