#pragma once

#include "packet/unkownpacket.h"
#include "support/wirebytes.h"
#include "utilities/sharedptr.h"

#include <cstdint>
#include <memory>

namespace testing_support {

// The bytes a packet holds, header and payload, as the byte vector `Bytes` that
// the test compares with.
template <class Bytes = wire::Bytes, class Packet>
Bytes bytesOf(const Packet &packet)
{
    const auto *data = packet.getData();
    return Bytes(data, data + packet.getLength());
}

// A packet made from a peer's bytes as a reader makes it, ready to queue or write.
template <class Bytes>
quillmere::common::SharedPtr<quillmere::packet::BasePacket> packetFrom(const Bytes &bytes)
{
    auto packet = quillmere::packet::UnkownPacket::create();
    packet->initByStream(bytes.data(), bytes.size(), false);
    return quillmere::common::SharedPtr<quillmere::packet::BasePacket>(std::move(packet));
}

} // namespace testing_support
