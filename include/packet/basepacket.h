#pragma once

#include "packet/framedstorage.h"
#include "packet/packetbuffer.h"
#include "platform/event.h"
#include "utilities/baseexception.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

namespace quillmere::packet {

using common::BaseException;

// The largest packet, header included, that this system builds or accepts from a
// peer. A length field above it is refused before anything is allocated.
inline constexpr std::uint32_t MaxPacketLength = 64u * 1024 * 1024;

// A tunnel packet: a 32-byte little-endian header followed by the payload, held
// in one framed buffer. Subclasses add the payload layout of one message type.
class BasePacket
{
public:
    ZQN_DECLARE_EXCEPTION(PacketException, BaseException);
    ZQN_DECLARE_EXCEPTION(PacketInitializedException, PacketException);
    ZQN_DECLARE_EXCEPTION(PacketUninitializedException, PacketException);
    ZQN_DECLARE_EXCEPTION(PacketNotImplementedException, PacketException);

    static constexpr std::uint32_t HeaderLength = 32;
    // Triplet packets take the TWAIN DAT as their type; the tunnel packet types all end in 0xFFFF.
    static constexpr std::uint32_t HighestTripletType = 0xFFFE;

    BasePacket() = default;
    BasePacket(const BasePacket &) = delete;
    BasePacket &operator=(const BasePacket &) = delete;
    virtual ~BasePacket() = default;

    virtual std::uint32_t type() const = 0;
    virtual std::uint32_t version() const = 0;
    // Moves the other packet's buffer here without copying; the other ends empty.
    virtual void takeOwnerShipOfPayload(BasePacket &other);
    virtual std::unique_ptr<BasePacket> clone() const = 0;
    // Releases the buffer; afterwards the packet is empty.
    virtual void free();

    const std::uint8_t *getData() const { return m_storage.data(); }
    std::uint8_t *getData() { return m_storage.data(); }
    std::uint32_t getLength() const { return m_storage.length(); }
    std::uint32_t getType() const { return m_storage.field(Storage::TypeOffset, L"getType"); }
    // By the header's type, whatever class holds it.
    bool isTripletPacket() const
    {
        return m_storage.field(Storage::TypeOffset, L"isTripletPacket") <= HighestTripletType;
    }
    std::uint32_t getVersion() const { return m_storage.field(Storage::VersionOffset, L"getVersion"); }
    std::uint32_t getPacketNumber() const { return m_storage.field(Storage::PacketNumberOffset, L"getPacketNumber"); }
    std::uint32_t getTunnelConnectionID() const
    {
        return m_storage.field(Storage::TunnelConnectionIdOffset, L"getTunnelConnectionID");
    }
    std::uint32_t getRemoteConnectionID() const
    {
        return m_storage.field(Storage::RemoteConnectionIdOffset, L"getRemoteConnectionID");
    }
    // The bytes behind the header; null when the packet has no payload.
    const std::uint8_t *getPayloadData() const { return m_storage.payload(); }
    std::uint8_t *getPayloadData() { return m_storage.payload(); }
    std::uint32_t getPayloadLength() const { return m_storage.payloadLength(); }

    // Refuses a length below the header size or beyond the buffer.
    void setLength(std::uint32_t length) { m_storage.setLength(length); }
    void setType(std::uint32_t type) { m_storage.setField(Storage::TypeOffset, type, L"setType"); }
    void setVersion(std::uint32_t version) { m_storage.setField(Storage::VersionOffset, version, L"setVersion"); }
    void setPacketNumber(std::uint32_t number)
    {
        m_storage.setField(Storage::PacketNumberOffset, number, L"setPacketNumber");
    }
    void setTunnelConnectionID(std::uint32_t id)
    {
        m_storage.setField(Storage::TunnelConnectionIdOffset, id, L"setTunnelConnectionID");
    }
    void setRemoteConnectionID(std::uint32_t id)
    {
        m_storage.setField(Storage::RemoteConnectionIdOffset, id, L"setRemoteConnectionID");
    }
    void setPayLoadInited(bool inited) { m_storage.setPayloadInitialised(inited); }

    // A zero-filled packet of `size` bytes whose length field says so.
    void initPacket(std::size_t size) { m_storage.initPacket(size); }
    // headerOnly: `data` is a received 32-byte header; the packet gets a buffer of
    // the length it announces, to be filled by setPayLoad or a read into
    // getPayloadData (the payload is not zero-filled). Otherwise `data` is a
    // whole received message, which must hold at least the length it announces.
    void initByStream(const void *data, std::size_t size, bool headerOnly)
    {
        m_storage.initByStream(data, size, headerOnly);
    }
    void setPayLoad(const void *data, std::size_t size) { m_storage.setPayLoad(data, size); }
    // Builds the whole packet for sending. keepHeader keeps the packet number, the
    // remote connection ID and the reserved fields of the current header.
    void build(std::uint32_t tunnelConnectionId, const void *payload, std::size_t size, bool keepHeader);
    // Drops any buffer (released, since the packet owns it) before initByStream.
    void clear();
    // Gives the target a copy of this packet's bytes and owner tag; the basis of clone.
    void copyTo(BasePacket &target) const;

    // Marks the packets of one producer on a queue shared by several consumers; never sent.
    void setOwnerTag(std::uintptr_t tag) { m_ownerTag = tag; }
    std::uintptr_t getOwnerTag() const { return m_ownerTag; }
    // Signalled by the writer once the packet has left; empty for none. The packet
    // shares the event, so a waiter that gives up may drop its own reference.
    void setCompletionEvent(platform::EventHandle event) { m_completionEvent = std::move(event); }
    const platform::EventHandle &getCompletionEvent() const { return m_completionEvent; }

    // The version and type fields of a raw header of at least 32 bytes;
    // 0xFFFFFFFF for a null pointer.
    static std::uint32_t headerVersion(const void *raw);
    static std::uint32_t headerType(const void *raw);

protected:
    bool isInitialised() const { return m_storage.isInitialised(); }
    bool isPayloadInitialised() const { return m_storage.isPayloadInitialised(); }
    // Both the header and the payload are present: what every unpacking needs.
    bool isStreamed() const { return isInitialised() && isPayloadInitialised(); }
    // A new packet of the given class holding a copy of this packet's bytes.
    template <class Packet>
    std::unique_ptr<Packet> copyAs() const
    {
        auto copy = std::make_unique<Packet>();
        copyTo(*copy);
        return copy;
    }

private:
    using Storage = FramedStorage<BasePacket>;
    friend Storage;

    // Throws the exception by which this packet form reports a framing fault.
    static void raise(FrameFault fault);

    Storage m_storage;
    std::uintptr_t m_ownerTag = 0;
    platform::EventHandle m_completionEvent;
};

} // namespace quillmere::packet
