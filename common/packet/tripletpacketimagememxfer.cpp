#include "packet/tripletpacketimagememxfer.h"

#include "packet/globalblocks.h"
#include "packet/payloadreader.h"
#include "packet/payloadwriter.h"

#include <QByteArray>

#include <algorithm>
#include <cstring>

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
    if (compressed)
        doDecompressionResponse(in.view(carried), carried, target);
    else
        m_bytesWritten = globalblocks::readInto(in, carried, applicationStrip, room);
    strip.Memory = application.Memory;
    strip.BytesWritten = m_bytesWritten;
    application = strip;
}

void TripletPacketImageMemXfer::doDecompressionResponse(const std::uint8_t *bytes, std::size_t size, TW_MEMREF target)
{
    const auto &application = targetAs<TW_IMAGEMEMXFER>(target);
    const std::uint32_t room = globalblocks::usableBytes(application.Memory.TheMem, application.Memory.Length);
    // qUncompress allocates what the bytes announce: the announcement is checked first.
    if (size < CompressedLengthPrefix || announcedLength(bytes) != m_bytesWritten || m_bytesWritten > room)
        ZQN_THROW(PacketException, L"the decompressed datasize while memory xfer does not fit the uncompressed data "
                                   L"size!");
    const QByteArray strip = qUncompress(bytes, static_cast<int>(size));
    if (static_cast<std::uint32_t>(strip.size()) != m_bytesWritten)
        ZQN_THROW(PacketException, L"the decompressed datasize while memory xfer does not fit the uncompressed data "
                                   L"size!");
    if (!strip.isEmpty())
        std::memcpy(globalblocks::LockedBlock(application.Memory.TheMem).bytes(), strip.constData(), strip.size());
}

} // namespace quillmere::packet
