/*
 * Keeps the framed bytes of a packet, shared by the two packet forms, which supply the header
 * length and the exception types. initPacket or initByStream must come first, since the accessors
 * throw until the storage is initialised; take and clear return it to that state. Size checks run
 * before the buffer is replaced, so a fault that raises an exception leaves the old contents in
 * place.
 */
#include "packet/framedstorage.h"

#include "packet/basepacket.h"
#include "packet/packetv1.h"

#include <cstring>
#include <string>
#include <utility>

namespace quillmere::packet {

template <class Form>
void FramedStorage<Form>::requireInitialised(const wchar_t *operation) const
{
    if (!m_initialised)
        ZQN_THROW(typename Form::PacketUninitializedException, L"while calling " + std::wstring(operation) + L"()");
}

template <class Form>
std::uint8_t *FramedStorage<Form>::data()
{
    requireInitialised(L"getData");
    return m_buffer.data();
}

template <class Form>
const std::uint8_t *FramedStorage<Form>::data() const
{
    requireInitialised(L"getData");
    return m_buffer.data();
}

template <class Form>
std::uint32_t FramedStorage<Form>::field(std::size_t offset, const wchar_t *operation) const
{
    requireInitialised(operation);
    return m_buffer.field(offset);
}

template <class Form>
void FramedStorage<Form>::setField(std::size_t offset, std::uint32_t value, const wchar_t *operation)
{
    requireInitialised(operation);
    m_buffer.setField(offset, value);
}

template <class Form>
std::uint32_t FramedStorage<Form>::length() const
{
    return field(LengthOffset, L"getLength");
}

// The length may shrink and grow again, since the buffer keeps its size: with a 100-byte buffer,
// any value from HeaderLength to 100 is accepted.
template <class Form>
void FramedStorage<Form>::setLength(std::uint32_t length)
{
    requireInitialised(L"setLength");
    if (!m_buffer.fitsLength(length, Form::HeaderLength))
        ZQN_THROW(typename Form::PacketInitializedException, L"length does not fit the packet's buffer!");
    m_buffer.setField(LengthOffset, length);
}

template <class Form>
std::uint8_t *FramedStorage<Form>::payload()
{
    requireInitialised(L"getPayloadData");
    return m_buffer.payload(Form::HeaderLength);
}

template <class Form>
const std::uint8_t *FramedStorage<Form>::payload() const
{
    requireInitialised(L"getPayloadData");
    return m_buffer.payload(Form::HeaderLength);
}

template <class Form>
std::uint32_t FramedStorage<Form>::payloadLength() const
{
    requireInitialised(L"getPayloadLength");
    // Does not wrap, because setLength refuses a length below HeaderLength and both init functions
    // check for it.
    return length() - Form::HeaderLength;
}

template <class Form>
void FramedStorage<Form>::setPayLoad(const void *data, std::size_t size)
{
    requireInitialised(L"setPayLoad");
    if (payloadLength() != size)
        ZQN_THROW(typename Form::PacketInitializedException, L"Payload length differs from reserved length!");
    // memcpy must not be given a null pointer even for zero bytes, and an empty payload may come
    // as null.
    if (size != 0)
        std::memcpy(m_buffer.data() + Form::HeaderLength, data, size);
    m_payloadInitialised = true;
}

// Subtracting from the maximum, rather than adding the header to size, keeps a huge size from
// wrapping round to a small one.
template <class Form>
void FramedStorage<Form>::requirePayloadFits(std::size_t size)
{
    if (size > MaxPacketLength - Form::HeaderLength)
        Form::raise(FrameFault::AboveMaximum);
}

template <class Form>
void FramedStorage<Form>::initPacket(std::size_t size)
{
    Form::raise(PacketBuffer::sizeFault(size, Form::HeaderLength));
    adopt(PacketBuffer::framed(size), m_payloadInitialised);
}

template <class Form>
void FramedStorage<Form>::initByStream(const void *data, std::size_t size, bool headerOnly)
{
    Form::raise(PacketBuffer::streamFault(data, size, Form::HeaderLength, headerOnly));
    // With the header alone, the buffer already has the full announced length but the payload is
    // still to come, hence the flag.
    adopt(PacketBuffer::fromStream(data, size, Form::HeaderLength, headerOnly), !headerOnly);
}

template <class Form>
void FramedStorage<Form>::adopt(PacketBuffer buffer, bool payloadInitialised)
{
    m_buffer = std::move(buffer);
    m_initialised = true;
    m_payloadInitialised = payloadInitialised;
}

template <class Form>
PacketBuffer FramedStorage<Form>::take()
{
    PacketBuffer taken = std::move(m_buffer);
    clear();
    return taken;
}

template <class Form>
void FramedStorage<Form>::clear()
{
    m_buffer = PacketBuffer();
    m_initialised = false;
    m_payloadInitialised = false;
}

// The member functions are defined in this source file, so a further form needs its own
// instantiation here to link.
template class FramedStorage<BasePacket>;
template class FramedStorage<common::PacketV1>;

} // namespace quillmere::packet
