#pragma once

#include "packet/basepacket.h"
#include "packet/littleendian.h"
#include "support/expectthrow.h"
#include "support/packetbytes.h"
#include "support/wirebytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace packettesting {

using Bytes = wire::Bytes;
using testing_support::expectThrow;
using wire::operator+;
using wire::u16;
using wire::u32;

// "01 00 ff" -> {0x01, 0x00, 0xff}: fixtures read like the wire.
inline Bytes hex(const std::string &text)
{
    Bytes bytes;
    std::istringstream in(text);
    unsigned value = 0;
    while (in >> std::hex >> value)
        bytes.push_back(static_cast<std::uint8_t>(value));
    return bytes;
}


// UTF-16LE units of `text` followed by a NUL.
inline Bytes utf16z(const std::u16string &text)
{
    Bytes bytes;
    for (char16_t unit : text + u'\0')
        bytes = bytes + u16(unit);
    return bytes;
}

// A tunnel header as a peer sends it.
inline Bytes header(std::uint32_t version, std::uint32_t length, std::uint32_t type, std::uint32_t number = 0,
                    std::uint32_t tunnelId = 0, std::uint32_t remoteId = 0)
{
    Bytes bytes = wire::packet({version, type, number, tunnelId, remoteId});
    wire::setField(bytes, wire::LengthOffset, length);
    return bytes;
}

// The bytes of either packet form, as they go on the wire.
template <class Packet>
Bytes packetBytes(const Packet &packet)
{
    return testing_support::bytesOf(packet);
}

// Fills `packet` the way a connection reader does: header first, then the payload.
inline void receive(quillmere::packet::BasePacket &packet, const Bytes &wire)
{
    packet.clear();
    packet.initByStream(wire.data(), quillmere::packet::BasePacket::HeaderLength, true);
    packet.setPayLoad(wire.data() + quillmere::packet::BasePacket::HeaderLength,
                      wire.size() - quillmere::packet::BasePacket::HeaderLength);
}

} // namespace packettesting
