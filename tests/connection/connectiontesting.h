#pragma once

#include "packet/basepacket.h"
#include "packet/packetv1.h"
#include "platform/handle.h"
#include "support/expectthrow.h"
#include "support/packetbytes.h"
#include "support/processcounts.h"
#include "support/watchdog.h"
#include "support/wirebytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

// Helpers of the connection tests, which hand bytes to sockets and read them
// back as the connection layer's char vectors.
namespace connectiontesting {

using testing_support::openDescriptorCount;
using testing_support::packetFrom;
using testing_support::threadCount;
using testing_support::thrownBy;
using testing_support::Watchdog;

// A test that runs over a stream and over a channel's messages alike.
struct HandleKindCase
{
    const char *name;
    platform::Handle::Kind kind;
};

inline void PrintTo(const HandleKindCase &c, std::ostream *out)
{
    *out << c.name;
}

inline auto bothHandleKinds()
{
    return ::testing::Values(HandleKindCase{"stream", platform::Handle::Kind::Stream},
                             HandleKindCase{"channel_messages", platform::Handle::Kind::Message});
}

inline std::string handleKindName(const ::testing::TestParamInfo<HandleKindCase> &info)
{
    return info.param.name;
}

inline std::vector<char> chars(const wire::Bytes &bytes)
{
    return {bytes.begin(), bytes.end()};
}

// A tunnel packet: version 2, the given type and tunnel connection id, and a
// payload of `payloadLength` bytes counting up from `seed`.
inline std::vector<char> packetBytes(std::uint32_t type, std::uint32_t payloadLength, std::uint32_t connectionId = 0,
                                     std::uint32_t number = 0, char seed = 0)
{
    wire::Bytes payload(payloadLength);
    for (std::uint32_t i = 0; i < payloadLength; ++i)
        payload[i] = static_cast<std::uint8_t>(seed + i);
    return chars(wire::packet({2, type, number, connectionId, 0}, payload));
}

// A version-1 packet: 40-byte header and payload.
inline std::vector<char> packetV1Bytes(std::uint32_t payloadLength)
{
    wire::Bytes bytes(40 + payloadLength, 'v');
    std::fill(bytes.begin() + 16, bytes.begin() + 40, 0);
    wire::setField(bytes, wire::VersionOffset, 1);
    wire::setField(bytes, wire::LengthOffset, static_cast<std::uint32_t>(bytes.size()));
    wire::setField(bytes, wire::TypeOffset, 10003);
    return chars(bytes);
}

// The same bytes with another length in the header, as a peer may announce.
inline std::vector<char> withAnnouncedLength(const std::vector<char> &packet, std::uint32_t length)
{
    wire::Bytes bytes(packet.begin(), packet.end());
    wire::setField(bytes, wire::LengthOffset, length);
    return chars(bytes);
}

inline std::vector<char> bytesOf(const quillmere::packet::BasePacket &packet)
{
    return testing_support::bytesOf<std::vector<char>>(packet);
}

inline std::vector<char> bytesOf(const quillmere::common::PacketV1 &packet)
{
    return testing_support::bytesOf<std::vector<char>>(packet);
}

} // namespace connectiontesting
