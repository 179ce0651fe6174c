#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace quillmere::packet {

// The one heap block that holds a packet's header and payload, so that a packet
// leaves in a single write. It owns its bytes: replacing or dropping a buffer
// always releases the old block.
class PacketBuffer
{
public:
    // A zero-filled block of `size` bytes (std::bad_alloc when there is no memory).
    static PacketBuffer zeroed(std::size_t size);
    static PacketBuffer copyOf(const void *data, std::size_t size);

    std::uint8_t *data() { return m_bytes.get(); }
    const std::uint8_t *data() const { return m_bytes.get(); }
    std::size_t size() const { return m_size; }

    // The little-endian u32 header field at `offset`; the caller keeps offset + 4 within size().
    std::uint32_t field(std::size_t offset) const;
    void setField(std::size_t offset, std::uint32_t value);

private:
    std::unique_ptr<std::uint8_t[]> m_bytes;
    std::size_t m_size = 0;
};

} // namespace quillmere::packet
