#pragma once

#include "packet/packetregistry.h"
#include "packet/tripletpacketimagetransfer.h"
#include "packet/tripletpacketof.h"

namespace quillmere::packet {

// DAT_IMAGEMEMXFER: one strip, never split. The request carries the 38-byte
// TW_IMAGEMEMXFER; the worker gives the data source a strip block of
// Memory.Length bytes. The answer carries BytesWritten (4), with compression
// the compressed size (4), the structure (38) and the strip's bytes, or the
// strip compressed with qCompress. BytesWritten never counts more than the
// strip holds, on either side: the application's block takes no more than its
// Memory.Length, and a strip that is longer, or decompresses to more, is
// refused.
class TripletPacketImageMemXfer final
    : public TripletPacketOf<TripletPacketImageMemXfer, DAT_IMAGEMEMXFER, TripletPacketImageTransfer>
{
public:
    void copyTripletPayloadRequest(PayloadWriter &out) const override;
    void restoreTripletPayloadRequest(PayloadReader &in) override;
    void copyTripletPayloadResponse(PayloadWriter &out) const override;
    void restoreTripletPayloadResponse(PayloadReader &in, TW_MEMREF target) override;

private:
    bool yieldsImage(TW_UINT16 returnCode) const override;
    CompressedBuffer doCompressionResponse() override;
    void doDecompressionResponse(const std::uint8_t *bytes, std::size_t size, TW_MEMREF target) override;
    // Worker: the strip bytes that the data source wrote, within the strip block.
    std::uint32_t stripBytes() const;

    // Worker: the strip block it made; the data source cannot swap it for another.
    HGLOBAL m_strip = 0;
    // Data-source side: BytesWritten as the worker sent it.
    std::uint32_t m_bytesWritten = 0;
};

inline const bool isTripletPacketImageMemXferRegistered =
    PacketRegistry::registerCreator(TripletPacketImageMemXfer::TypeId, &TripletPacketImageMemXfer::create);

} // namespace quillmere::packet
