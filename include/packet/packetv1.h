#pragma once

#include "packet/packetbuffer.h"
#include "utilities/baseexception.h"

#include <cstddef>
#include <cstdint>

namespace quillmere::common {

// The message form of protocol version 1: a 40-byte little-endian header and a
// payload in one buffer. The relay opens every tunnel with a version-1 hello, and
// a peer that talks in this form is an outdated one.
//
// Invariant: while the packet is initialised its header's length field lies
// between the header size and the buffer size.
class PacketV1
{
public:
    ZQN_DECLARE_EXCEPTION(PacketInitializedException, BaseException);
    ZQN_DECLARE_EXCEPTION(PacketUninitializedException, BaseException);

    static constexpr std::uint32_t HeaderLength = 40;

    PacketV1() = default;
    PacketV1(const PacketV1 &) = delete;
    PacketV1 &operator=(const PacketV1 &) = delete;
    virtual ~PacketV1() = default;

    const std::uint8_t *getData() const;
    std::uint32_t getLength() const;
    // The bytes behind the header; null when the packet has no payload.
    const std::uint8_t *getPayloadData() const;
    std::uint32_t getPayloadLength() const;

    void setVersion(std::uint32_t version);
    // Refuses a length below the header size or beyond the buffer.
    void setLength(std::uint32_t length);
    void setType(std::uint32_t type);
    void setPacketNumber(std::uint32_t number);
    void setCompression(std::uint32_t compression);
    void setTunnelConnectionID(std::uint32_t id);
    void setRemoteConnectionID(std::uint32_t id);
    void setSequenzNumber(std::uint32_t number);
    void setPayLoadInited(bool inited) { m_payloadInitialised = inited; }

    // A zero-filled packet of `size` bytes whose length field says so.
    void initPacket(std::size_t size);
    // headerOnly: `data` is a received 40-byte header; the packet gets a buffer of
    // the length it announces, to be filled by setPayLoad (the payload is not
    // zero-filled). Otherwise `data` is a whole received message, which must hold
    // at least the length it announces.
    void initByStream(const void *data, std::size_t size, bool headerOnly);
    void setPayLoad(const void *data, std::size_t size);
    // Drops any buffer (released, since the packet owns it) before initByStream.
    void clear();

    void create(std::uint32_t version, std::uint32_t type, std::uint32_t compression, std::uint32_t tunnelConnectionId,
                const void *payload, std::size_t size, std::uint32_t sequenceNumber);
    // The fixed 40-byte hello that opens every tunnel.
    static void makeHello(PacketV1 &packet);

private:
    // Every framing fault of this form is reported as PacketUninitializedException.
    static void raise(packet::FrameFault fault);
    void adopt(packet::PacketBuffer buffer, bool payloadInitialised);

    packet::PacketBuffer m_buffer;
    bool m_initialised = false;
    bool m_payloadInitialised = false;
};

} // namespace quillmere::common
