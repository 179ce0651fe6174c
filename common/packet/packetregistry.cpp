/*
 * Maps packet type IDs to creator functions in one table for the process, guarded by a mutex.
 */
#include "packet/packetregistry.h"

#include "packet/basepacket.h"

namespace quillmere::packet {

PacketRegistry &PacketRegistry::instance()
{
    // Built on first use, so creators can register during static initialisation in whatever order.
    static PacketRegistry registry;
    return registry;
}

bool PacketRegistry::registerCreator(std::uint32_t typeId, Creator creator)
{
    PacketRegistry &registry = instance();
    std::lock_guard<std::mutex> lock(registry.m_mutex);
    // emplace keeps the first creator for an ID; a duplicate gives false.
    return registry.m_creators.emplace(typeId, creator).second;
}

std::unique_ptr<BasePacket> PacketRegistry::create(std::uint32_t typeId)
{
    Creator creator = nullptr;
    {
        PacketRegistry &registry = instance();
        std::lock_guard<std::mutex> lock(registry.m_mutex);
        const auto found = registry.m_creators.find(typeId);
        if (found == registry.m_creators.end())
            return nullptr;
        creator = found->second;
    }
    // Called after the lock is released, so a creator may use the registry itself.
    return creator();
}

} // namespace quillmere::packet
