#pragma once

#include "packet/packetregistry.h"
#include "packet/tripletpacketimagesequencedtransfer.h"
#include "packet/tripletpacketof.h"

namespace quillmere::packet {

// DAT_IMAGENATIVEXFER: the data source stores the handle of a packed bitmap in
// a 4-byte slot. The answer's part carries the uncompressed size (4) in front
// of its bytes when the page is compressed (every part) or fits in one part;
// compressed, the page is a TIFF file. The application gets a new block with
// the bitmap, of the uncompressed size announced; a compressed page must decode
// to that size, less at most the few bytes by which a block may outgrow its
// bitmap (zeros in the application's block), else it is refused unread.
class TripletPacketImageNativeXfer final
    : public TripletPacketOf<TripletPacketImageNativeXfer, DAT_IMAGENATIVEXFER, TripletPacketImageSequencedTransfer>
{
public:
    // How many bytes a global block may hold beyond the bitmap in it: the
    // granularity at which Windows may hand blocks out.
    static constexpr std::uint64_t MaxTrailingBytes = 16;
    // Whether a compressed page that decodes to `decoded` bytes is the page of
    // `announced` bytes; the worker compresses only pages that are.
    static bool decodesToAnnouncedSize(std::uint64_t decoded, std::uint64_t announced);

    void restoreTripletPayloadRequest(PayloadReader &in) override;

private:
    CompressedBuffer doCompressionResponse() override;
    void doDecompressionResponse(const std::uint8_t *bytes, std::size_t size, TW_MEMREF target) override;
    std::uint64_t uncompressedImageSize() const override;
    void writeUncompressedPart(PayloadWriter &out, std::uint64_t offset, std::uint32_t count) const override;
    void writePartPrefix(PayloadWriter &out) const override;
    void readPartPrefix(PayloadReader &in) override;
    void completeImage(const std::uint8_t *bytes, std::size_t size, TW_MEMREF target) override;
    void completeAssembledImage(globalblocks::OwnedBlock image, TW_MEMREF target) override;

    // The data source's page; none when the request was refused before it got a slot.
    HGLOBAL image() const { return getTripletData() != nullptr ? dataAs<TW_UINT32>() : 0; }

    // Data-source side: the size of the bitmap that the data source handed over.
    std::uint32_t m_uncompressedSize = 0;
};

inline const bool isTripletPacketImageNativeXferRegistered =
    PacketRegistry::registerCreator(TripletPacketImageNativeXfer::TypeId, &TripletPacketImageNativeXfer::create);

} // namespace quillmere::packet
