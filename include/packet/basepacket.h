#pragma once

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
// in one buffer. Subclasses add the payload layout of one message type.
//
// Invariant: while the packet is initialised its header's length field lies
// between the header size and the buffer size, so no accessor and no writer
// reaches past the buffer, whatever a peer sent.
class BasePacket
{
public:
    ZQN_DECLARE_EXCEPTION(PacketException, BaseException);
    ZQN_DECLARE_EXCEPTION(PacketInitializedException, PacketException);
    ZQN_DECLARE_EXCEPTION(PacketUninitializedException, PacketException);
    ZQN_DECLARE_EXCEPTION(PacketNotImplementedException, PacketException);

    static constexpr std::uint32_t HeaderLength = 32;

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

    const std::uint8_t *getData() const;
    std::uint8_t *getData();
    std::uint32_t getLength() const;
    std::uint32_t getType() const;
    std::uint32_t getVersion() const;
    std::uint32_t getPacketNumber() const;
    std::uint32_t getTunnelConnectionID() const;
    std::uint32_t getRemoteConnectionID() const;
    // The bytes behind the header; null when the packet has no payload.
    const std::uint8_t *getPayloadData() const;
    std::uint8_t *getPayloadData();
    std::uint32_t getPayloadLength() const;

    // Refuses a length below the header size or beyond the buffer.
    void setLength(std::uint32_t length);
    void setType(std::uint32_t type);
    void setVersion(std::uint32_t version);
    void setPacketNumber(std::uint32_t number);
    void setTunnelConnectionID(std::uint32_t id);
    void setRemoteConnectionID(std::uint32_t id);
    void setPayLoadInited(bool inited) { m_payloadInitialised = inited; }

    // A zero-filled packet of `size` bytes whose length field says so.
    void initPacket(std::size_t size);
    // headerOnly: `data` is a received 32-byte header; the packet gets a buffer of
    // the length it announces, to be filled by setPayLoad or a read into
    // getPayloadData (the payload is not zero-filled). Otherwise `data` is a
    // whole received message, which must hold at least the length it announces.
    void initByStream(const void *data, std::size_t size, bool headerOnly);
    void setPayLoad(const void *data, std::size_t size);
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
    bool isInitialised() const { return m_initialised; }
    bool isPayloadInitialised() const { return m_payloadInitialised; }
    // Both the header and the payload are present: what every unpacking needs.
    bool isStreamed() const { return m_initialised && m_payloadInitialised; }
    // A new packet of the given class holding a copy of this packet's bytes.
    template <class Packet>
    std::unique_ptr<Packet> copyAs() const
    {
        auto copy = std::make_unique<Packet>();
        copyTo(*copy);
        return copy;
    }

private:
    // Throws the exception by which this packet form reports a framing fault.
    static void raise(FrameFault fault);
    void adopt(PacketBuffer buffer, bool payloadInitialised);

    PacketBuffer m_buffer;
    bool m_initialised = false;
    bool m_payloadInitialised = false;
    std::uintptr_t m_ownerTag = 0;
    platform::EventHandle m_completionEvent;
};

} // namespace quillmere::packet
