#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace quillmere::packet {

class BasePacket;

// Maps a packet type id to the class that reads it. Each packet class's header
// registers its creator during static initialisation, so a program knows every
// class of which it includes the header; the first registration of a type id wins.
class PacketRegistry
{
public:
    // Returns a new, empty packet of one class.
    using Creator = std::unique_ptr<BasePacket> (*)();

    static PacketRegistry &instance();

    // Inserts the creator unless the type id already has one; true when inserted.
    static bool registerCreator(std::uint32_t typeId, Creator creator);
    // A new empty packet of the type's class; null for a type id without a creator.
    static std::unique_ptr<BasePacket> create(std::uint32_t typeId);

private:
    PacketRegistry() = default;

    // Filled at static initialisation, but a library loaded later may still add to it.
    std::mutex m_mutex;
    std::unordered_map<std::uint32_t, Creator> m_creators;
};

} // namespace quillmere::packet
