/*
 * Lets libtiff work on memory through callbacks that share one Stream: reads copy from the
 * caller's bytes, writes grow a vector, and both advance the position that seeks set. libtiff
 * holds the Stream's address, so it lives on the heap, where moving the TiffMemoryFile does not
 * disturb it. A written file is flushed, closed and only then handed over, because closing can
 * still write.
 */
#include "imaging/tiffmemoryfile.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <utility>

namespace quillmere::imaging {

struct TiffMemoryFile::Stream
{
    const std::uint8_t *input = nullptr;
    std::size_t inputSize = 0;
    std::vector<std::uint8_t> output;
    // May lie past the end: a read there gives 0 bytes, a write fills the gap first.
    std::uint64_t position = 0;
    bool writing = false;
    // Set when memory runs out in writeProc and never reset, so finish gives nothing even if later
    // writes succeed.
    bool failed = false;
    std::size_t complaints = 0;

    std::uint64_t size() const { return writing ? output.size() : inputSize; }
};

namespace {

using Stream = TiffMemoryFile::Stream;

Stream &streamOf(thandle_t handle)
{
    return *static_cast<Stream *>(handle);
}

tmsize_t readProc(thandle_t handle, void *buffer, tmsize_t size)
{
    Stream &stream = streamOf(handle);
    if (size < 0 || stream.position >= stream.size())
        return 0;
    // Near the end the read is short: 16 bytes asked for at position 90 of 100 give 10. The test
    // above keeps the subtraction from wrapping.
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(size, stream.size() - stream.position));
    const std::uint8_t *source = stream.writing ? stream.output.data() : stream.input;
    std::memcpy(buffer, source + stream.position, count);
    stream.position += count;
    return static_cast<tmsize_t>(count);
}

tmsize_t writeProc(thandle_t handle, void *buffer, tmsize_t size)
{
    Stream &stream = streamOf(handle);
    if (!stream.writing || size < 0)
        return -1;
    const auto *bytes = static_cast<const std::uint8_t *>(buffer);
    const std::uint64_t end = stream.position + static_cast<std::uint64_t>(size);
    try {
        // A seek past the end leaves zeros in between.
        if (stream.position > stream.output.size())
            stream.output.resize(static_cast<std::size_t>(stream.position));
        // What falls within the file is overwritten; the rest is appended, not zero-filled first.
        const auto overwritten =
            static_cast<std::size_t>(std::min<std::uint64_t>(size, stream.output.size() - stream.position));
        if (overwritten != 0)
            std::memcpy(stream.output.data() + stream.position, bytes, overwritten);
        // With 10 bytes held, a write of 8 at position 6 overwrites 4 and appends 4, which leaves
        // 14.
        stream.output.insert(stream.output.end(), bytes + overwritten, bytes + size);
    } catch (const std::bad_alloc &) {
        // Reported as a failed write, because an exception should not unwind through libtiff's C
        // code. The position stays where it was.
        stream.failed = true;
        return -1;
    }
    stream.position = end;
    return size;
}

toff_t seekProc(thandle_t handle, toff_t offset, int whence)
{
    Stream &stream = streamOf(handle);
    // Offsets are unsigned, so a step back arrives as a huge number and the sum wraps to the right
    // place: -4 from the end of 100 bytes gives 96.
    const std::uint64_t base = whence == SEEK_CUR ? stream.position : whence == SEEK_END ? stream.size() : 0;
    stream.position = base + offset;
    return stream.position;
}

// Nothing to release here: the Stream belongs to the TiffMemoryFile and outlasts the TIFF handle.
int closeProc(thandle_t)
{
    return 0;
}

toff_t sizeProc(thandle_t handle)
{
    return streamOf(handle).size();
}

// 0 means that no mapping was made, and libtiff goes through readProc.
int mapProc(thandle_t, void **, toff_t *)
{
    return 0;
}

void unmapProc(thandle_t, void *, toff_t) {}

// Returns 0: the message goes on to the handlers that log it.
int countComplaint(TIFF *, void *stream, const char *, const char *, va_list)
{
    ++static_cast<Stream *>(stream)->complaints;
    return 0;
}

TIFF *openClient(const char *mode, Stream *stream)
{
    const std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions *)> options(TIFFOpenOptionsAlloc(),
                                                                                &TIFFOpenOptionsFree);
    if (options == nullptr)
        return nullptr;
    // Set before the open, so that complaints about the file's first bytes count too. The options
    // are freed on return, but the stream must last as long as the handle.
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), &countComplaint, stream);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), &countComplaint, stream);
    return TIFFClientOpenExt("memory", mode, stream, &readProc, &writeProc, &seekProc, &closeProc, &sizeProc, &mapProc,
                             &unmapProc, options.get());
}

} // namespace

// Relies on m_stream being declared before m_tiff: the open call already uses the stream.
TiffMemoryFile::TiffMemoryFile(std::unique_ptr<Stream> stream, const char *mode)
    : m_stream(std::move(stream))
    , m_tiff(openClient(mode, m_stream.get()))
{}

// The source is left with a null handle, so its destructor closes nothing.
TiffMemoryFile::TiffMemoryFile(TiffMemoryFile &&other) noexcept
    : m_stream(std::move(other.m_stream))
    , m_tiff(std::exchange(other.m_tiff, nullptr))
{}

TiffMemoryFile TiffMemoryFile::reading(const std::uint8_t *data, std::size_t size)
{
    auto stream = std::make_unique<Stream>();
    stream->input = data;
    stream->inputSize = size;
    // "m": libtiff must not map the caller's bytes, which it would take as writable.
    return TiffMemoryFile(std::move(stream), "rm");
}

TiffMemoryFile TiffMemoryFile::writing(std::size_t expectedSize)
{
    auto stream = std::make_unique<Stream>();
    stream->writing = true;
    try {
        stream->output.reserve(expectedSize);
    } catch (const std::bad_alloc &) {
        // The file grows as it comes instead.
    }
    return TiffMemoryFile(std::move(stream), "w");
}

std::size_t TiffMemoryFile::complaints() const
{
    return m_stream != nullptr ? m_stream->complaints : 0;
}

// Closes in the body, while the Stream that the callbacks use still exists.
TiffMemoryFile::~TiffMemoryFile()
{
    close();
}

void TiffMemoryFile::close()
{
    if (m_tiff != nullptr)
        TIFFClose(m_tiff);
    m_tiff = nullptr;
}

std::vector<std::uint8_t> TiffMemoryFile::finish()
{
    if (m_tiff == nullptr || !m_stream->writing)
        return {};
    // TIFFClose returns no result, so the flush is what tells of failure; m_stream->failed is read
    // after the close to catch a write that ran out of memory there.
    const bool flushed = TIFFFlush(m_tiff) == 1;
    close();
    if (!flushed || m_stream->failed)
        return {};
    return std::move(m_stream->output);
}

} // namespace quillmere::imaging
