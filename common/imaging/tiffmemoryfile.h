#pragma once

#include <tiffio.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace quillmere::imaging {

// A TIFF file in memory for libtiff: read from bytes the caller keeps, or
// written into a buffer that grows and is taken whole at the end, never copied.
// It counts what libtiff complains of about this file alone: a codec that meets
// damaged or missing data often fills the rows in and only complains.
class TiffMemoryFile
{
public:
    // Null tiff() when the bytes do not open as TIFF.
    static TiffMemoryFile reading(const std::uint8_t *data, std::size_t size);
    // `expectedSize`: room for the file taken at once, so that the file is not
    // moved again and again as it grows; it costs address space, and memory
    // only as far as the file comes.
    static TiffMemoryFile writing(std::size_t expectedSize = 0);

    ~TiffMemoryFile();
    TiffMemoryFile(TiffMemoryFile &&other) noexcept;
    TiffMemoryFile &operator=(TiffMemoryFile &&) = delete;
    TiffMemoryFile(const TiffMemoryFile &) = delete;
    TiffMemoryFile &operator=(const TiffMemoryFile &) = delete;

    TIFF *tiff() const { return m_tiff; }
    // The errors and warnings that libtiff and its codecs reported about this
    // file so far (they still go to the log as well).
    std::size_t complaints() const;
    // Writes what libtiff holds back and hands over the file's bytes; empty when
    // the file could not be completed.
    std::vector<std::uint8_t> finish();

    struct Stream;

private:
    TiffMemoryFile(std::unique_ptr<Stream> stream, const char *mode);
    void close();

    std::unique_ptr<Stream> m_stream;
    TIFF *m_tiff = nullptr;
};

} // namespace quillmere::imaging
