#pragma once

#include "packet/packetregistry.h"
#include "packet/transferfile.h"
#include "packet/tripletpacketimagesequencedtransfer.h"
#include "packet/tripletpacketof.h"

#include <memory>
#include <string>

namespace quillmere::packet {

// DAT_IMAGEFILEXFER: neither the request nor the data source has a structure;
// the page is the transfer file. The answer's parts carry the file's bytes, or
// with compression a BMP file as TIFF, which the data-source side writes back
// as a BMP file. Files of other formats travel as they are, announced
// uncompressed.
class TripletPacketImageFileXfer final
    : public TripletPacketOf<TripletPacketImageFileXfer, DAT_IMAGEFILEXFER, TripletPacketImageSequencedTransfer>
{
public:
    // The worker: its own transfer file and the data source's default file;
    // the data-source side: the application's file, or with `ownFileOnly` a
    // file that the host chose, written only as a plain file of the user's own.
    void setTransferFileNames(const std::string &fileName, const std::string &defaultFileName,
                              bool ownFileOnly = false);

    // Worker, once named: whether the transfer file holds a page to send.
    bool holdsPage() const { return m_file != nullptr && m_file->holdsPage(); }

    void restoreTripletPayloadRequest(PayloadReader &in) override;

private:
    void prepareAnswer(TW_UINT16 returnCode) override;
    CompressedBuffer doCompressionResponse() override;
    void doDecompressionResponse(const std::uint8_t *bytes, std::size_t size, TW_MEMREF target) override;
    std::uint64_t uncompressedImageSize() const override;
    void writeUncompressedPart(PayloadWriter &out, std::uint64_t offset, std::uint32_t count) const override;
    void completeImage(const std::uint8_t *bytes, std::size_t size, TW_MEMREF target) override;
    void handPartStateTo(TripletPacketImageSequencedTransfer &next) override;
    TransferFile &file() const;

    // Shared by the packets of an answer's parts, which read it in turn.
    std::shared_ptr<TransferFile> m_file;
};

inline const bool isTripletPacketImageFileXferRegistered =
    PacketRegistry::registerCreator(TripletPacketImageFileXfer::TypeId, &TripletPacketImageFileXfer::create);

} // namespace quillmere::packet
