/*
 * Helpers for tests that drive triplet packets: they move bytes into and out of global memory
 * blocks, view a structure as raw bytes and make packets through the registry. A block from
 * blockWith belongs to the caller, who frees it; blockBytes only locks it while copying.
 */
#pragma once

#include "packettesting.h"
#include "support/expectthrow.h"

#include "packet/packetregistry.h"
#include "packet/tripletpacket.h"
#include "packet/tripletpackets.h"
#include "platform/globalmemory.h"

#include <array>
#include <cstring>
#include <memory>

namespace triplettesting {

using packettesting::Bytes;
using quillmere::packet::TripletPacket;

template <class Structure>
Bytes rawBytes(const Structure &structure)
{
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(&structure);
    return Bytes(bytes, bytes + sizeof structure);
}

inline HGLOBAL blockWith(UINT flags, const Bytes &bytes)
{
    const HGLOBAL block = GlobalAlloc(flags, bytes.size());
    std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
    GlobalUnlock(block);
    return block;
}

inline Bytes blockBytes(HGLOBAL block)
{
    const auto *bytes = static_cast<const std::uint8_t *>(GlobalLock(block));
    // The copy spans what GlobalSize reports for the block, not a length the caller names.
    Bytes copy(bytes, bytes + GlobalSize(block));
    GlobalUnlock(block);
    return copy;
}

// A new packet of the class that the registry gives the DAT, as a reader makes it.
inline std::unique_ptr<TripletPacket> tripletOf(std::uint32_t type)
{
    auto packet = quillmere::packet::PacketRegistry::create(type);
    auto *triplet = dynamic_cast<TripletPacket *>(packet.get());
    EXPECT_NE(triplet, nullptr) << "no triplet class for " << type;
    // Ownership passes to the pointer returned below; without the release, both would delete the
    // same object.
    packet.release();
    return std::unique_ptr<TripletPacket>(triplet);
}

// The application's structure of any control triplet.
struct Application
{
    alignas(8) std::array<std::uint8_t, sizeof(TW_FILESYSTEM)> bytes{};

    template <class Structure>
    Structure &as()
    {
        return *reinterpret_cast<Structure *>(bytes.data());
    }
};

} // namespace triplettesting
