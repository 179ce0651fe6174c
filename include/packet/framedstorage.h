#pragma once

#include "packet/packetbuffer.h"

#include <cstddef>
#include <cstdint>

namespace quillmere::packet {

// The framed buffer of a packet form with the state that guards it: whether it
// holds a header and whether its payload has been filled. Every access while it
// holds nothing throws `Form::PacketUninitializedException` naming the accessor
// ("while calling getLength()"); a length or payload that does not fit throws
// `Form::PacketInitializedException`; a size that frames no packet goes to
// `Form::raise`, since each form reports those faults with classes of its own.
// `Form::HeaderLength` is the size of the form's header.
//
// Invariant: while initialised, the header's length field lies between the header
// size and the buffer size, so no accessor and no writer reaches past the buffer.
template <class Form>
class FramedStorage
{
public:
    // The header fields at the same offsets in both forms.
    enum Offset : std::size_t {
        VersionOffset = 0,
        LengthOffset = 4,
        TypeOffset = 8,
        PacketNumberOffset = 12,
        TunnelConnectionIdOffset = 20,
        RemoteConnectionIdOffset = 24,
    };

    bool isInitialised() const { return m_initialised; }
    bool isPayloadInitialised() const { return m_payloadInitialised; }
    void setPayloadInitialised(bool initialised) { m_payloadInitialised = initialised; }

    std::uint8_t *data();
    const std::uint8_t *data() const;
    // The u32 header field at `offset`, read or written by the accessor `operation`.
    std::uint32_t field(std::size_t offset, const wchar_t *operation) const;
    void setField(std::size_t offset, std::uint32_t value, const wchar_t *operation);
    std::uint32_t length() const;
    // Refuses a length below the header size or beyond the buffer.
    void setLength(std::uint32_t length);
    // The bytes behind the header; null when the packet has no payload.
    std::uint8_t *payload();
    const std::uint8_t *payload() const;
    std::uint32_t payloadLength() const;
    void setPayLoad(const void *data, std::size_t size);

    // Refuses a payload that would make the packet longer than the maximum.
    static void requirePayloadFits(std::size_t size);
    // A zero-filled packet of `size` bytes whose length field says so.
    void initPacket(std::size_t size);
    // headerOnly: `data` is a received header; the buffer gets the length it
    // announces, its payload left to be filled. Otherwise `data` is a whole
    // received message, which must hold at least the length it announces.
    void initByStream(const void *data, std::size_t size, bool headerOnly);
    void adopt(PacketBuffer buffer, bool payloadInitialised);
    // Hands the buffer over; the storage is empty afterwards.
    PacketBuffer take();
    // Releases the buffer; afterwards the storage is empty.
    void clear();

private:
    void requireInitialised(const wchar_t *operation) const;

    PacketBuffer m_buffer;
    bool m_initialised = false;
    bool m_payloadInitialised = false;
};

} // namespace quillmere::packet
