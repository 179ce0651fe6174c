/*
 * Compresses an answer, falling back to the uncompressed form when that yields nothing, and opens
 * status windows by starting an external program.
 */
#include "packet/ipacketcompression.h"

#include <QFileInfo>
#include <QString>

namespace quillmere::packet {

void IPacketCompression::setStatusProgram(const std::string &path, HWND parent)
{
    m_statusProgram = path;
    m_statusWindowParent = parent;
}

platform::Process IPacketCompression::startProgram(const std::string &path, const std::vector<std::string> &parameters)
{
    // An unset or missing program gives a default Process instead of a failed start.
    if (path.empty() || !QFileInfo::exists(QString::fromStdString(path)))
        return {};
    return platform::Process::start(path, parameters);
}

void IPacketCompression::compressAnswer()
{
    if (m_compressionType == NoCompression || m_compressed)
        return;
    m_compressedBuffer = doCompressionResponse();
    // A null or empty result counts as failure. The type then becomes NoCompression, so a later
    // call returns at once instead of trying again.
    m_compressed = m_compressedBuffer != nullptr && !m_compressedBuffer->empty();
    if (!m_compressed) {
        m_compressedBuffer.reset();
        m_compressionType = NoCompression;
    }
}

StatusWindow IPacketCompression::compressionWindow() const
{
    if (m_compressionType == CompressionWithoutWindow)
        return StatusWindow();
    std::vector<std::string> parameters{"Compression of picture in progress ...", "Compression"};
    // The parent window handle travels as a decimal third parameter, and is left out when none is
    // set.
    if (m_statusWindowParent != 0)
        parameters.push_back(std::to_string(m_statusWindowParent));
    return StatusWindow(startProgram(m_statusProgram, parameters));
}

StatusWindow IPacketCompression::decompressionWindow() const
{
    if (m_compressionType == CompressionWithoutWindow)
        return StatusWindow();
    return StatusWindow(startProgram(m_statusProgram, {"Decompression of picture in progress ...", "Decompression"}));
}

} // namespace quillmere::packet
