#pragma once

#include "packet/statuswindow.h"
#include "platform/process.h"
#include "platform/windowstypes.h"
#include "twain/twaintypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quillmere::packet {

// How an image transfer compresses its page. The worker takes the settings of
// its connection and compresses what the data source handed back before the
// answer is packed; the data-source side decompresses into the application's
// strip, image handle or file. Compression type 0 sends the page as it is,
// 2 compresses without the status window, any other value with it.
class IPacketCompression
{
public:
    static constexpr std::uint16_t NoCompression = 0;
    static constexpr std::uint16_t CompressionWithoutWindow = 2;

    virtual ~IPacketCompression() = default;

    void setCompressionType(std::uint16_t type) { m_compressionType = type; }
    void setJpegQuality(std::uint16_t quality) { m_jpegQuality = quality; }
    void setZipLevel(std::int8_t level) { m_zipLevel = level; }
    // The status window program and the window it belongs to (0 for none).
    void setStatusProgram(const std::string &path, HWND parent);
    void setFileFormat(std::uint16_t format) { m_fileFormat = format; }

    std::uint16_t getCompressionType() const { return m_compressionType; }
    bool isCompressed() const { return m_compressed; }

    // The status window: none without a program or when the file is missing.
    static platform::Process startProgram(const std::string &path, const std::vector<std::string> &parameters);

protected:
    using CompressedBuffer = std::shared_ptr<const std::vector<std::uint8_t>>;

    // Worker: compresses the page that the data source handed back; returns
    // the compressed bytes, or an empty buffer when the page cannot be
    // compressed, which then travels as it is.
    virtual CompressedBuffer doCompressionResponse() = 0;
    // Data-source side: decompresses `bytes` into the application's data.
    virtual void doDecompressionResponse(const std::uint8_t *bytes, std::size_t size, TW_MEMREF target) = 0;

    // Worker: compresses when the type asks for it, and falls back to type 0
    // when compression fails: a page is never announced compressed but empty.
    void compressAnswer();
    // The status window for the compression or the decompression, shown
    // while the returned object lives.
    StatusWindow compressionWindow() const;
    StatusWindow decompressionWindow() const;

    std::uint16_t m_compressionType = NoCompression;
    std::uint16_t m_jpegQuality = 85;
    std::int8_t m_zipLevel = 7;
    bool m_compressed = false;
    CompressedBuffer m_compressedBuffer;
    std::string m_statusProgram;
    HWND m_statusWindowParent = 0;
    std::uint16_t m_fileFormat = 0;
};

} // namespace quillmere::packet
