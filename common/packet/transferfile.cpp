/*
 * Gives packets access to the file that holds a page. Reading opens the file on first need,
 * measures it once and then continues through one shared stream, m_stream, so successive read()
 * calls return successive parts. Writing is separate: it opens the file anew, puts out a list of
 * pieces and closes it again. Failures to open for reading are logged and returned, while short
 * reads and failed writes throw.
 */
#include "packet/transferfile.h"

#include "packet/basepacket.h"
#include "platform/lasterror.h"
#include "platform/tempfiles.h"
#include "platform/windowserror.h"
#include "utilities/componentlogger.h"

#include <log4cplus/loggingmacros.h>

#include <unistd.h>

#include <cerrno>

ZQN_COMPONENT_LOGGER("FileXfer")

namespace quillmere::packet {

TransferFile::TransferFile(std::string fileName, std::string defaultFileName, bool ownFileOnly)
    : m_fileName(std::move(fileName))
    , m_defaultFileName(std::move(defaultFileName))
    , m_ownFileOnly(ownFileOnly)
{}

TransferFile::~TransferFile()
{
    if (m_stream != nullptr)
        std::fclose(m_stream);
    // Only the explicit name is removed; the default file is never deleted here. The stream is
    // closed first.
    if (m_removeWhenDone)
        std::remove(m_fileName.c_str());
}

const std::string &TransferFile::path() const
{
    // The explicit name wins over the default; with neither, there is no file to work on and the
    // call throws.
    if (!m_fileName.empty())
        return m_fileName;
    if (!m_defaultFileName.empty())
        return m_defaultFileName;
    ZQN_THROW(BasePacket::PacketException, L"No m_fileXferFileName or m_defaultFileXferFileName present!");
}

bool TransferFile::open()
{
    // A second call keeps the stream and its position, which lets size() and read() call open()
    // freely.
    if (m_stream != nullptr)
        return true;
    const int descriptor = platform::openPlainFileForReading(path());
    m_stream = descriptor < 0 ? nullptr : fdopen(descriptor, "rb");
    if (descriptor >= 0 && m_stream == nullptr) {
        // The error is saved before close(), which may change errno. Once fdopen succeeds the
        // stream owns the descriptor, so it is closed by hand only here.
        platform::setLastErrorFromErrno();
        close(descriptor);
    }
    if (m_stream == nullptr) {
        LOG4CPLUS_FATAL(logger(), "File could not be opend. Error code : " << platform::getLastError());
        return false;
    }
    if (std::fseek(m_stream, 0, SEEK_END) == 0) {
        const long end = std::ftell(m_stream);
        // ftell returns -1 on failure, which counts as size 0 rather than as a huge unsigned
        // number.
        m_size = end > 0 ? static_cast<std::uint64_t>(end) : 0;
    }
    std::rewind(m_stream);
    return true;
}

bool TransferFile::holdsPage()
{
    // Checked before open(), because path() throws when both names are empty and this question
    // should just be answered with false.
    const bool named = !m_fileName.empty() || !m_defaultFileName.empty();
    return named && open() && m_size > 0;
}

std::uint64_t TransferFile::size()
{
    open();
    return m_size;
}

std::vector<std::uint8_t> TransferFile::read(std::size_t count)
{
    open();
    std::vector<std::uint8_t> bytes(count);
    std::size_t done = 0;
    // fread may deliver less than asked, so the loop goes on until the count is reached or nothing
    // more comes. A stream that failed to open skips the loop and, for a count above 0, ends in
    // the exception below.
    while (m_stream != nullptr && done < count) {
        const std::size_t got = std::fread(bytes.data() + done, 1, count - done, m_stream);
        if (got == 0)
            break;
        done += got;
    }
    if (done < count) {
        // A file that shrank under the worker: the page cannot be sent as announced.
        LOG4CPLUS_FATAL(logger(), "File could not be read. Error code : " << platform::windowsErrorFromErrno(errno));
        ZQN_THROW(BasePacket::PacketException,
                  L"the transfer file ended " + std::to_wstring(count - done) + L" bytes before its part!");
    }
    return bytes;
}

std::vector<std::uint8_t> TransferFile::readWhole()
{
    // Reads size() bytes from the current position, so the stream has to stand at its start; the
    // rewind afterwards puts it back there for later reads.
    std::vector<std::uint8_t> bytes = read(static_cast<std::size_t>(size()));
    if (m_stream != nullptr)
        std::rewind(m_stream);
    return bytes;
}

void TransferFile::write(std::initializer_list<Bytes> pieces) const
{
    std::FILE *file = nullptr;
    if (m_ownFileOnly) {
        const int descriptor = platform::openOwnFileForWriting(path());
        if (descriptor < 0)
            ZQN_THROW(BasePacket::PacketException, L"the page's file is no file of the user's own to write, error "
                                                       + std::to_wstring(platform::getLastError()) + L"!");
        file = fdopen(descriptor, "wb");
        if (file == nullptr)
            close(descriptor);
    } else {
        file = std::fopen(path().c_str(), "wb");
    }
    bool written = file != nullptr;
    for (const Bytes &piece : pieces)
        written = written && std::fwrite(piece.first, 1, piece.second, file) == piece.second;
    if (file != nullptr)
        written = std::fclose(file) == 0 && written;
    if (!written)
        ZQN_THROW(BasePacket::PacketException, L"the page could not be written to its file, error "
                                                   + std::to_wstring(platform::windowsErrorFromErrno(errno)) + L"!");
}

} // namespace quillmere::packet
