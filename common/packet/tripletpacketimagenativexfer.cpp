#include "packet/tripletpacketimagenativexfer.h"

#include "imaging/packeddib.h"
#include "imaging/tiffcodec.h"
#include "packet/globalblocks.h"
#include "packet/payloadreader.h"
#include "packet/payloadwriter.h"
#include "utilities/componentlogger.h"

#include <log4cplus/loggingmacros.h>

#include <algorithm>
#include <cstring>

ZQN_COMPONENT_LOGGER("NativeXfer")

namespace quillmere::packet {

namespace {

void releaseImage(void *structure)
{
    globalblocks::release(*static_cast<TW_UINT32 *>(structure));
}

// A new block of `size` bytes for the application, freed again unless `fill`
// succeeds. It is not zeroed: `fill` writes every byte, which spares a pass over
// the page.
template <class Fill>
HGLOBAL applicationBlock(std::size_t size, Fill fill)
{
    const HGLOBAL block = size != 0 ? GlobalAlloc(GMEM_FIXED, size) : 0;
    if (size != 0 && block == 0)
        ZQN_THROW(BasePacket::PacketException, L"no memory for a page of " + std::to_wstring(size) + L" bytes!");
    bool filled = false;
    {
        const globalblocks::LockedBlock locked(block);
        filled = fill(locked.bytes());
    }
    if (!filled) {
        GlobalFree(block);
        ZQN_THROW(BasePacket::PacketException, L"the compressed page could not be decoded!");
    }
    return block;
}

} // namespace

bool TripletPacketImageNativeXfer::decodesToAnnouncedSize(std::uint64_t decoded, std::uint64_t announced)
{
    return decoded <= announced && announced - decoded <= MaxTrailingBytes;
}

void TripletPacketImageNativeXfer::restoreTripletPayloadRequest(PayloadReader &)
{
    requireState("restoreTripletPayloadRequest", {Worker_Request}, RestoreRequestStateText);
    allocateData(sizeof(TW_UINT32), &releaseImage);
}

IPacketCompression::CompressedBuffer TripletPacketImageNativeXfer::doCompressionResponse()
{
    LOG4CPLUS_INFO(logger(), "compressing image with jpeg ratio " << m_jpegQuality);
    const StatusWindow window = compressionWindow();
    const globalblocks::LockedBlock locked(image());
    const std::optional<imaging::PackedDib> bitmap = imaging::PackedDib::read(locked.bytes(), GlobalSize(image()));
    if (!bitmap)
        return {};
    // The receiver takes only a page that decodes to the size announced for
    // it; one that would not come back in its own form (a longer header, a
    // short colour table, a block with room to spare) travels as it is.
    const std::optional<std::uint64_t> decoded = imaging::TiffCodec::decodedSize(*bitmap);
    if (!decoded || *decoded != bitmap->size() || !decodesToAnnouncedSize(*decoded, GlobalSize(image()))) {
        LOG4CPLUS_INFO(logger(), "the page of " << GlobalSize(image()) << " bytes travels uncompressed: compressed, "
                                                << "it would not decode to its own size");
        return {};
    }
    return std::make_shared<const std::vector<std::uint8_t>>(
        imaging::TiffCodec::encode(*bitmap, static_cast<std::uint8_t>(m_jpegQuality & 0xFF)));
}

std::uint64_t TripletPacketImageNativeXfer::uncompressedImageSize() const
{
    return GlobalSize(image());
}

void TripletPacketImageNativeXfer::writeUncompressedPart(PayloadWriter &out, std::uint64_t offset,
                                                         std::uint32_t count) const
{
    if (count == 0)
        return;
    const globalblocks::LockedBlock locked(image());
    out.writeBytes(locked.bytes() + offset, count);
}

void TripletPacketImageNativeXfer::writePartPrefix(PayloadWriter &out) const
{
    if (m_compressed)
        out.write(static_cast<std::uint32_t>(uncompressedImageSize()));
    else if (getPartCount() == 1)
        out.write(partBytes());
}

void TripletPacketImageNativeXfer::readPartPrefix(PayloadReader &in)
{
    if (m_compressionType != NoCompression || getPartCount() == 1)
        m_uncompressedSize = in.read<std::uint32_t>();
}

void TripletPacketImageNativeXfer::completeImage(const std::uint8_t *bytes, std::size_t size, TW_MEMREF target)
{
    if (getPartCount() == 1 && size != m_uncompressedSize)
        ZQN_THROW(PacketException, L"a page of " + std::to_wstring(size) + L" bytes was announced with "
                                       + std::to_wstring(m_uncompressedSize) + L"!");
    auto &slot = targetAs<TW_UINT32>(target);
    if (size == 0) {
        slot = 0;
        return;
    }
    slot = applicationBlock(size, [&](std::uint8_t *block) {
        std::memcpy(block, bytes, size);
        return true;
    });
}

// The parts already stand in a block of the page's size: the application gets
// that block, not a copy of it.
void TripletPacketImageNativeXfer::completeAssembledImage(globalblocks::OwnedBlock image, TW_MEMREF target)
{
    targetAs<TW_UINT32>(target) = image.take();
}

void TripletPacketImageNativeXfer::doDecompressionResponse(const std::uint8_t *bytes, std::size_t size,
                                                           TW_MEMREF target)
{
    const StatusWindow window = decompressionWindow();
    LOG4CPLUS_INFO(logger(), "decompressing image");
    if (m_uncompressedSize > MaxImageLength)
        ZQN_THROW(PacketException, L"a page of " + std::to_wstring(m_uncompressedSize) + L" bytes is too big!");
    // What the page decodes to is read from its tags, before a block of the
    // announced size is made: a small page announced as a large one is refused.
    const std::optional<std::uint64_t> decodedSize = imaging::TiffCodec::decodedSize(bytes, size);
    if (!decodedSize)
        ZQN_THROW(PacketException, L"the compressed page could not be decoded!");
    if (!decodesToAnnouncedSize(*decodedSize, m_uncompressedSize))
        ZQN_THROW(PacketException, L"a page decoding to " + std::to_wstring(*decodedSize) + L" bytes was announced with "
                                       + std::to_wstring(m_uncompressedSize) + L"!");
    auto &slot = targetAs<TW_UINT32>(target);
    slot = applicationBlock(m_uncompressedSize, [&](std::uint8_t *block) {
        const std::optional<std::size_t> decoded =
            imaging::TiffCodec::decode(bytes, size, block, m_uncompressedSize);
        if (!decoded)
            return false;
        // A page announced a little larger than it decodes to ends in zeros.
        std::fill(block + *decoded, block + m_uncompressedSize, std::uint8_t{0});
        return true;
    });
}

} // namespace quillmere::packet
