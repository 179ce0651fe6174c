#include "imageanswertap.h"

#include "twain/twaintypes.h"

#include <fstream>

namespace {

// The part fields lead the payload of a native or file transfer answer.
constexpr std::size_t PartIndexOffset = wire::HeaderLength;
constexpr std::size_t PartCountOffset = wire::HeaderLength + 4;

bool isImageTransfer(std::uint32_t type)
{
    return type == DAT_IMAGEMEMXFER || type == DAT_IMAGENATIVEXFER || type == DAT_IMAGEFILEXFER;
}

// The index of the part that a packet carries; none for a packet that is no
// part of a native or file transfer answer.
std::optional<std::uint32_t> partIndexOf(const wire::Bytes &packet)
{
    const std::uint32_t type = wire::field(packet, wire::TypeOffset);
    if ((type != DAT_IMAGENATIVEXFER && type != DAT_IMAGEFILEXFER) || packet.size() < PartCountOffset + 4)
        return std::nullopt;
    return wire::field(packet, PartIndexOffset);
}

} // namespace

ImageAnswerTap::ImageAnswerTap(Settings settings)
    : m_settings(std::move(settings))
{}

bool ImageAnswerTap::pass(wire::Bytes &packet)
{
    if (!isImageTransfer(wire::field(packet, wire::TypeOffset)))
        return true;
    keep(packet);
    const std::optional<std::uint32_t> part = partIndexOf(packet);
    if (part && part == m_settings.hangUpAtPart)
        return false;
    if (part && part == m_settings.spoiledPart)
        wire::setField(packet, PartIndexOffset, wire::field(packet, PartCountOffset) + 1);
    return true;
}

void ImageAnswerTap::keep(const wire::Bytes &packet)
{
    if (m_settings.keptFolder.empty())
        return;
    const std::string path = m_settings.keptFolder + "/" + std::to_string(++m_kept) + ".packet";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(packet.data()), static_cast<std::streamsize>(packet.size()));
}
