#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace quillmere::packet {

// The file of a file transfer: the worker's own transfer file, else the data
// source's default file; on the data-source side the application's file. The
// worker reads it once, part after part, from one open stream, and its own
// file goes with the last packet that holds it, once the page has been sent.
// The data source's default file is never removed.
class TransferFile
{
public:
    using Bytes = std::pair<const std::uint8_t *, std::size_t>;

    // `ownFileOnly`: the data-source side writes the file only when it is a
    // plain file of the user's own, never through a link (a file that the host
    // chose for a page, not the application).
    TransferFile(std::string fileName, std::string defaultFileName, bool ownFileOnly = false);
    ~TransferFile();
    TransferFile(const TransferFile &) = delete;
    TransferFile &operator=(const TransferFile &) = delete;

    bool isNamed(const std::string &fileName, const std::string &defaultFileName, bool ownFileOnly) const
    {
        return fileName == m_fileName && defaultFileName == m_defaultFileName && ownFileOnly == m_ownFileOnly;
    }
    // Worker: the own transfer file is removed once this object goes.
    void removeWhenDone() { m_removeWhenDone = !m_fileName.empty(); }

    // Worker: whether a file is named that opens for reading as a plain file
    // with bytes in it; nothing else holds a page (a pipe, a device or a
    // folder may never answer, or never end).
    bool holdsPage();
    // Worker: the file's size, measured once on the stream opened for reading;
    // 0 when it cannot be opened.
    std::uint64_t size();
    // Worker: the next `count` bytes of the file.
    std::vector<std::uint8_t> read(std::size_t count);
    // Worker: the whole file, after which it is read from its start again.
    std::vector<std::uint8_t> readWhole();
    // Data-source side: the file made of `pieces`, replacing what was there.
    void write(std::initializer_list<Bytes> pieces) const;

private:
    const std::string &path() const;
    // False, after a log line, when the file cannot be opened for reading.
    bool open();

    std::string m_fileName;
    std::string m_defaultFileName;
    std::FILE *m_stream = nullptr;
    std::uint64_t m_size = 0;
    bool m_removeWhenDone = false;
    bool m_ownFileOnly = false;
};

} // namespace quillmere::packet
