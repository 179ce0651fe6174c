/*
 * Moves an image between a packet and a file: the answering side reads the worker's file and sends
 * it as TIFF data if a BMP can be compressed, or as plain bytes otherwise, and the receiving side
 * writes the image to its own file. The names must be set before either happens, because both go
 * through one shared TransferFile. When an answer is split, each next part takes over that open
 * file and reads on where the part before stopped.
 */
#include "packet/tripletpacketimagefilexfer.h"

#include "imaging/bmpfile.h"
#include "imaging/packeddib.h"
#include "imaging/tiffcodec.h"
#include "packet/payloadwriter.h"
#include "utilities/componentlogger.h"

#include <log4cplus/loggingmacros.h>

ZQN_COMPONENT_LOGGER("FileXfer")

namespace quillmere::packet {

void TripletPacketImageFileXfer::setTransferFileNames(const std::string &fileName, const std::string &defaultFileName,
                                                      bool ownFileOnly)
{
    // Named again for each part: the parts go on reading the one open file.
    if (m_file == nullptr || !m_file->isNamed(fileName, defaultFileName, ownFileOnly))
        m_file = std::make_shared<TransferFile>(fileName, defaultFileName, ownFileOnly);
}

TransferFile &TripletPacketImageFileXfer::file() const
{
    // Without names there is no file to open, so the transfer ends in an exception instead of a
    // null dereference.
    if (m_file == nullptr)
        ZQN_THROW(PacketException, L"No m_fileXferFileName or m_defaultFileXferFileName present!");
    return *m_file;
}

void TripletPacketImageFileXfer::restoreTripletPayloadRequest(PayloadReader &)
{
    requireState("restoreTripletPayloadRequest", {Worker_Request}, RestoreRequestStateText);
}

void TripletPacketImageFileXfer::prepareAnswer(TW_UINT16 returnCode)
{
    // The worker's file is kept until the packet of the last part has gone.
    if (m_file != nullptr)
        m_file->removeWhenDone();
    TripletPacketImageSequencedTransfer::prepareAnswer(returnCode);
}

IPacketCompression::CompressedBuffer TripletPacketImageFileXfer::doCompressionResponse()
{
    // Other formats, and below a file that holds no readable bitmap, give an empty result, and the
    // file travels as it is.
    if (m_fileFormat != TWFF_BMP)
        return {};
    LOG4CPLUS_INFO(logger(), "compressing image with jpeg ratio " << m_jpegQuality);
    const std::vector<std::uint8_t> bmp = file().readWhole();
    const StatusWindow window = compressionWindow();
    const std::optional<imaging::PackedDib> bitmap = imaging::BmpFile::bitmapOf(bmp.data(), bmp.size());
    if (!bitmap)
        return {};
    return std::make_shared<const std::vector<std::uint8_t>>(
        imaging::TiffCodec::encode(*bitmap, static_cast<std::uint8_t>(m_jpegQuality & 0xFF)));
}

std::uint64_t TripletPacketImageFileXfer::uncompressedImageSize() const
{
    return file().size();
}

// The offset is ignored: reading goes on from the file's current position, so the parts must be
// written once each and in order.
void TripletPacketImageFileXfer::writeUncompressedPart(PayloadWriter &out, std::uint64_t, std::uint32_t count) const
{
    const std::vector<std::uint8_t> bytes = file().read(count);
    out.writeBytes(bytes.data(), bytes.size());
}

void TripletPacketImageFileXfer::completeImage(const std::uint8_t *bytes, std::size_t size, TW_MEMREF)
{
    file().write({{bytes, size}});
}

void TripletPacketImageFileXfer::doDecompressionResponse(const std::uint8_t *bytes, std::size_t size, TW_MEMREF)
{
    LOG4CPLUS_INFO(logger(), "decompressing image");
    const StatusWindow window = decompressionWindow();
    // MaxImageLength caps what the decoder may produce.
    const std::optional<std::vector<std::uint8_t>> dib = imaging::TiffCodec::decode(bytes, size, MaxImageLength);
    const std::optional<imaging::PackedDib> bitmap =
        dib ? imaging::PackedDib::read(dib->data(), dib->size()) : std::nullopt;
    if (!bitmap)
        ZQN_THROW(PacketException, L"the compressed page could not be decoded!");
    // The decoded page is a DIB without a file header, so a matching one is written in front of
    // it.
    const auto header = imaging::BmpFile::headerFor(*bitmap, dib->size());
    file().write({{header.data(), header.size()}, {dib->data(), dib->size()}});
}

void TripletPacketImageFileXfer::handPartStateTo(TripletPacketImageSequencedTransfer &next)
{
    // The cast holds because nextPart makes `next` by cloning this packet.
    static_cast<TripletPacketImageFileXfer &>(next).m_file = m_file;
}

} // namespace quillmere::packet
