#pragma once

#include "packet/framedstorage.h"
#include "packet/packetbuffer.h"
#include "utilities/baseexception.h"

#include <cstddef>
#include <cstdint>

namespace quillmere::common {

// The message form of protocol version 1: a 40-byte little-endian header and a
// payload in one framed buffer. The relay opens every tunnel with a version-1
// hello, and a peer that talks in this form is an outdated one.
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

    const std::uint8_t *getData() const { return m_storage.data(); }
    std::uint32_t getLength() const { return m_storage.length(); }
    // The bytes behind the header; null when the packet has no payload.
    const std::uint8_t *getPayloadData() const { return m_storage.payload(); }
    std::uint32_t getPayloadLength() const { return m_storage.payloadLength(); }

    void setVersion(std::uint32_t version) { m_storage.setField(Storage::VersionOffset, version, L"setVersion"); }
    // Refuses a length below the header size or beyond the buffer.
    void setLength(std::uint32_t length) { m_storage.setLength(length); }
    void setType(std::uint32_t type) { m_storage.setField(Storage::TypeOffset, type, L"setType"); }
    void setPacketNumber(std::uint32_t number)
    {
        m_storage.setField(Storage::PacketNumberOffset, number, L"setPacketNumber");
    }
    void setCompression(std::uint32_t compression);
    void setTunnelConnectionID(std::uint32_t id)
    {
        m_storage.setField(Storage::TunnelConnectionIdOffset, id, L"setTunnelConnectionID");
    }
    void setRemoteConnectionID(std::uint32_t id)
    {
        m_storage.setField(Storage::RemoteConnectionIdOffset, id, L"setRemoteConnectionID");
    }
    void setSequenzNumber(std::uint32_t number);
    void setPayLoadInited(bool inited) { m_storage.setPayloadInitialised(inited); }

    // A zero-filled packet of `size` bytes whose length field says so.
    void initPacket(std::size_t size) { m_storage.initPacket(size); }
    // headerOnly: `data` is a received 40-byte header; the packet gets a buffer of
    // the length it announces, to be filled by setPayLoad (the payload is not
    // zero-filled). Otherwise `data` is a whole received message, which must hold
    // at least the length it announces.
    void initByStream(const void *data, std::size_t size, bool headerOnly)
    {
        m_storage.initByStream(data, size, headerOnly);
    }
    void setPayLoad(const void *data, std::size_t size) { m_storage.setPayLoad(data, size); }
    // Drops any buffer (released, since the packet owns it) before initByStream.
    void clear() { m_storage.clear(); }

    void create(std::uint32_t version, std::uint32_t type, std::uint32_t compression, std::uint32_t tunnelConnectionId,
                const void *payload, std::size_t size, std::uint32_t sequenceNumber);
    // The fixed 40-byte hello that opens every tunnel.
    static void makeHello(PacketV1 &packet);

private:
    using Storage = packet::FramedStorage<PacketV1>;
    friend Storage;

    // Every framing fault of this form is reported as PacketUninitializedException.
    static void raise(packet::FrameFault fault);

    Storage m_storage;
};

} // namespace quillmere::common
