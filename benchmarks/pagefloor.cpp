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
#include <memory>
#include <optional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

template <class Work>
double millisecondsOf(Work work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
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
    NativePage(const NativePage &) = delete;
    NativePage &operator=(const NativePage &) = delete;

    const std::uint8_t *bytes() const { return m_bytes; }
    std::size_t size() const { return m_bytes != nullptr ? GlobalSize(m_block) : 0; }

private:
    HGLOBAL m_block;
    const std::uint8_t *m_bytes;
};

// The time to move `size` bytes from one end of a socket pair to a reader at
// the other, into memory of its own.
double copyOverSocketPair(const std::uint8_t *bytes, std::size_t size)
{
    const auto ends = testing_support::createSocketPair(platform::Handle::Kind::Stream);
    const std::unique_ptr<std::uint8_t[]> received(new std::uint8_t[size]);
    return millisecondsOf([&] {
        platform::Thread reader([&] { platform::receiveAll(ends.second, received.get(), size); });
        platform::sendAll(ends.first, bytes, size);
        reader.join();
    });
}

} // namespace

std::optional<PageFloor> PageFloor::measure(const PageImage &page, std::uint8_t jpegQuality)
{
    PageFloor floor;
    std::unique_ptr<NativePage> native;
    floor.producing = millisecondsOf([&] { native = std::make_unique<NativePage>(page); });
    const auto dib = quillmere::imaging::PackedDib::read(native->bytes(), native->size());
    if (!dib)
        return std::nullopt;
    std::vector<std::uint8_t> tiff;
    floor.encoding = millisecondsOf([&] { tiff = quillmere::imaging::TiffCodec::encode(*dib, jpegQuality); });
    std::optional<std::size_t> decodedBytes;
    floor.decoding = millisecondsOf([&] {
        const std::unique_ptr<std::uint8_t[]> decoded(new std::uint8_t[native->size()]);
        decodedBytes = quillmere::imaging::TiffCodec::decode(tiff.data(), tiff.size(), decoded.get(), native->size());
    });
    if (tiff.empty() || decodedBytes != native->size())
        return std::nullopt;
    floor.copying = copyOverSocketPair(tiff.data(), tiff.size());
    floor.rawCopying = copyOverSocketPair(native->bytes(), native->size());
    floor.pageBytes = native->size();
    floor.compressedBytes = tiff.size();
    return floor;
}

QString PageFloor::toLine() const
{
    return QStringLiteral("floor %1 %2 %3 %4 %5 %6 %7")
        .arg(producing)
        .arg(encoding)
        .arg(decoding)
        .arg(copying)
        .arg(rawCopying)
        .arg(pageBytes)
        .arg(compressedBytes);
}

std::optional<PageFloor> PageFloor::fromLine(const QString &line)
{
    const QStringList words = line.trimmed().split(' ');
    if (words.size() != 8 || words[0] != QStringLiteral("floor"))
        return std::nullopt;
    PageFloor floor;
    floor.producing = words[1].toDouble();
    floor.encoding = words[2].toDouble();
    floor.decoding = words[3].toDouble();
    floor.copying = words[4].toDouble();
    floor.rawCopying = words[5].toDouble();
    floor.pageBytes = words[6].toULongLong();
    floor.compressedBytes = words[7].toULongLong();
    return floor;
}
