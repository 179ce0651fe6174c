#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace quillmere::packet {

// Why a size cannot frame a packet. Both packet forms refuse the same sizes but
// report them with exception classes of their own.
enum class FrameFault {
    None,
    SmallerThanHeader,
    AboveMaximum,
    HeaderOnlySizeMismatch,
    LengthBeyondData,
};

// The one heap block that holds a packet's header and payload, so that a packet
// leaves in a single write, with the framing rules that both packet forms share:
// the u32 at offset 4 is the total length, header included. The block owns its
// bytes: replacing or dropping a buffer always releases the old block.
class PacketBuffer
{
public:
    static PacketBuffer zeroed(std::size_t size);
    static PacketBuffer copyOf(const void *data, std::size_t size);

    // Whether `size` bytes can hold a packet with a header of `headerLength`.
    static FrameFault sizeFault(std::size_t size, std::size_t headerLength);
    // Whether received bytes (a header alone, or a whole message) frame a packet.
    static FrameFault streamFault(const void *data, std::size_t size, std::size_t headerLength, bool headerOnly);
    static std::wstring faultText(FrameFault fault);

    // A zero-filled block of `size` bytes whose length field says so.
    static PacketBuffer framed(std::size_t size);
    // The same, filled with the header and the payload behind it instead of zeros.
    static PacketBuffer framedCopy(const void *header, std::size_t headerLength, const void *payload,
                                   std::size_t size);
    // The block for received bytes that streamFault accepted: for a header alone,
    // the length it announces with the header copied in and the payload left
    // unfilled for the read that follows; else a copy of the message.
    static PacketBuffer fromStream(const void *data, std::size_t size, std::size_t headerLength, bool headerOnly);

    std::uint8_t *data() { return m_bytes.get(); }
    const std::uint8_t *data() const { return m_bytes.get(); }
    std::size_t size() const { return m_size; }

    // The little-endian u32 header field at `offset`; the caller keeps offset + 4 within size().
    std::uint32_t field(std::size_t offset) const;
    void setField(std::size_t offset, std::uint32_t value);

    // Whether a length field of `length` keeps the packet within this block.
    bool fitsLength(std::uint32_t length, std::size_t headerLength) const;
    // The bytes behind the header; null when the length field announces none.
    std::uint8_t *payload(std::size_t headerLength);
    const std::uint8_t *payload(std::size_t headerLength) const;

private:
    // Not zero-filled: for a block whose every byte is written next, where a fill
    // would be wasted work on every packet received.
    static PacketBuffer unfilled(std::size_t size);

    std::unique_ptr<std::uint8_t[]> m_bytes;
    std::size_t m_size = 0;
};

} // namespace quillmere::packet
