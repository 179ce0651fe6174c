#include "packet/tripletpacketimagememxfer.h"

#include "packet/globalblocks.h"
#include "packet/payloadreader.h"
#include "packet/payloadwriter.h"

#include <QByteArray>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace quillmere::packet {

namespace {

// The strip must fit an answer packet beside its fields.
constexpr std::uint32_t MaxStripLength = MaxPacketLength - 1024;
// qUncompress's first four bytes: the length it will allocate, big-endian.
constexpr int CompressedLengthPrefix = 4;

std::uint32_t announcedLength(const std::uint8_t *bytes)
{
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 | bytes[3];
}

// Inflates the zlib stream into exactly `length` bytes; false as soon as it
// would give more, when it ends with fewer, or when it is no zlib stream.
// Never more than `length` bytes and one are made, whatever the stream holds:
// a stream that unpacks to gigabytes stops at the first byte too many.
bool inflateExactly(const std::uint8_t *stream, std::size_t size, std::uint8_t *target, std::uint32_t length)
{
    z_stream inflater{};
    if (inflateInit(&inflater) != Z_OK)
        return false;
    // One byte beyond the room tells that more would come.
    std::uint8_t beyond = 0;
    inflater.next_in = const_cast<Bytef *>(stream);
    inflater.next_out = target;
    inflater.avail_out = length;
    int result = Z_OK;
    while (result == Z_OK) {
        if (inflater.avail_in == 0) {
            const std::size_t left = size - static_cast<std::size_t>(inflater.next_in - stream);
            if (left == 0)
                break;
            inflater.avail_in = static_cast<uInt>(std::min<std::size_t>(left, 1u << 30));
        }
        if (inflater.avail_out == 0) {
            if (inflater.next_out == &beyond + 1)
                break;
            inflater.next_out = &beyond;
            inflater.avail_out = 1;
        }
        result = inflate(&inflater, Z_NO_FLUSH);
    }
    const bool whole = result == Z_STREAM_END && inflater.total_out == length;
    inflateEnd(&inflater);
    return whole;
}

} // namespace

void TripletPacketImageMemXfer::copyTripletPayloadRequest(PayloadWriter &out) const
{
    requireState("copyTripletPayloadRequest", {DataSource_Request}, CopyRequestStateText);
    out.writeBytes(&dataAs<TW_IMAGEMEMXFER>(), sizeof(TW_IMAGEMEMXFER));
}

void TripletPacketImageMemXfer::restoreTripletPayloadRequest(PayloadReader &in)
{
    requireState("restoreTripletPayloadRequest", {Worker_Request}, RestoreRequestStateText);
    TW_IMAGEMEMXFER strip{};
    in.readBytes(&strip, sizeof strip);
    if (strip.Memory.Length > MaxStripLength)
        ZQN_THROW(PacketException, L"a strip of " + std::to_wstring(strip.Memory.Length) + L" bytes is too big!");
    const HGLOBAL block = strip.Memory.Length != 0 ? GlobalAlloc(GPTR, strip.Memory.Length) : 0;
    if (strip.Memory.Length != 0 && block == 0)
        ZQN_THROW(PacketException, L"no memory for a strip of " + std::to_wstring(strip.Memory.Length) + L" bytes!");
    allocateData(sizeof strip, [block](void *) {
        HGLOBAL owned = block;
        globalblocks::release(owned);
    });
    m_strip = block;
    strip.Memory.TheMem = block;
    dataAs<TW_IMAGEMEMXFER>() = strip;
}

bool TripletPacketImageMemXfer::yieldsImage(TW_UINT16 returnCode) const
{
    return returnCode == TWRC_SUCCESS || returnCode == TWRC_XFERDONE;
}

std::uint32_t TripletPacketImageMemXfer::stripBytes() const
{
    const auto &strip = dataAs<TW_IMAGEMEMXFER>();
    const std::uint32_t written = strip.BytesWritten;
    const std::uint32_t length = strip.Memory.Length;
    return globalblocks::usableBytes(m_strip, std::min(written, length));
}

IPacketCompression::CompressedBuffer TripletPacketImageMemXfer::doCompressionResponse()
{
    const std::uint32_t count = stripBytes();
    if (count == 0)
        return {};
    const globalblocks::LockedBlock strip(m_strip);
    const QByteArray compressed = qCompress(strip.bytes(), static_cast<int>(count), std::clamp<int>(m_zipLevel, -1, 9));
    return std::make_shared<const std::vector<std::uint8_t>>(compressed.begin(), compressed.end());
}

void TripletPacketImageMemXfer::copyTripletPayloadResponse(PayloadWriter &out) const
{
    requireState("copyTripletPayloadResponse", {Worker_Answer}, CopyResponseStateText);
    TW_IMAGEMEMXFER strip = dataAs<TW_IMAGEMEMXFER>();
    strip.BytesWritten = stripBytes();
    strip.Memory.TheMem = m_strip;
    out.write(strip.BytesWritten);
    if (m_compressed)
        out.write(static_cast<std::uint32_t>(m_compressedBuffer->size()));
    out.writeBytes(&strip, sizeof strip);
    if (m_compressed)
        out.writeBytes(m_compressedBuffer->data(), m_compressedBuffer->size());
    else
        globalblocks::write(out, m_strip, strip.BytesWritten);
}

void TripletPacketImageMemXfer::restoreTripletPayloadResponse(PayloadReader &in, TW_MEMREF target)
{
    requireState("restoreTripletPayloadResponse", {DataSource_Answer}, RestoreResponseStateText);
    auto &application = targetAs<TW_IMAGEMEMXFER>(target);
    m_bytesWritten = in.read<std::uint32_t>();
    const bool compressed = m_compressionType != NoCompression;
    const std::uint32_t carried = compressed ? in.read<std::uint32_t>() : m_bytesWritten;
    TW_IMAGEMEMXFER strip{};
    in.readBytes(&strip, sizeof strip);
    in.require(carried);
    if (!receivedImage())
        return;
    const HGLOBAL applicationStrip = application.Memory.TheMem;
    const std::uint32_t room = globalblocks::usableBytes(applicationStrip, application.Memory.Length);
    if (compressed) {
        doDecompressionResponse(in.view(carried), carried, target);
    } else {
        // A strip cut to the block would be taken for the whole of it.
        if (carried > room)
            ZQN_THROW(PacketException, L"a strip of " + std::to_wstring(carried)
                                           + L" bytes does not fit the application's block of " + std::to_wstring(room)
                                           + L" bytes!");
        globalblocks::readInto(in, carried, applicationStrip, room);
    }
    strip.Memory = application.Memory;
    strip.BytesWritten = m_bytesWritten;
    application = strip;
}

void TripletPacketImageMemXfer::doDecompressionResponse(const std::uint8_t *bytes, std::size_t size, TW_MEMREF target)
{
    const auto &application = targetAs<TW_IMAGEMEMXFER>(target);
    const std::uint32_t room = globalblocks::usableBytes(application.Memory.TheMem, application.Memory.Length);
    // The strip is qCompress's form: its length (4, big-endian), then a zlib
    // stream. It must fit the application's block and give BytesWritten bytes,
    // no more: it is inflated into that room, apart from the application's
    // block, which gets it only when it is whole.
    if (size < CompressedLengthPrefix || announcedLength(bytes) != m_bytesWritten || m_bytesWritten > room)
        ZQN_THROW(PacketException, L"the decompressed datasize while memory xfer does not fit the uncompressed data "
                                   L"size!");
    std::vector<std::uint8_t> strip(m_bytesWritten);
    if (!inflateExactly(bytes + CompressedLengthPrefix, size - CompressedLengthPrefix, strip.data(), m_bytesWritten))
        ZQN_THROW(PacketException, L"the decompressed datasize while memory xfer does not fit the uncompressed data "
                                   L"size!");
    if (!strip.empty())
        std::memcpy(globalblocks::LockedBlock(application.Memory.TheMem).bytes(), strip.data(), strip.size());
}

} // namespace quillmere::packet
