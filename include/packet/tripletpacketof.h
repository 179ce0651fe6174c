#pragma once

#include "packet/tripletpacket.h"

#include <memory>

namespace quillmere::packet {

// What a triplet class has by its DAT alone: its type id, its creator for the
// packet registry and its copy. `Packet` is the class itself, `Base` the
// triplet class it builds on.
template <class Packet, TW_UINT16 Dat, class Base = TripletPacket>
class TripletPacketOf : public Base
{
public:
    static constexpr std::uint32_t TypeId = Dat;

    static std::unique_ptr<BasePacket> create() { return std::make_unique<Packet>(); }

    std::uint32_t type() const override { return TypeId; }
    std::unique_ptr<BasePacket> clone() const override { return this->template cloneAs<Packet>(); }

protected:
    using Base::Base;
};

} // namespace quillmere::packet
