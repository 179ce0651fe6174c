/*
 * Carries one TWAIN triplet (DG, DAT, MSG) and its data from the data source side to the worker
 * and back. A request goes through wrapRequest() and unwrap(), its answer through wrapAnswer() and
 * restoreAnswer(); the derived classes' copy and restore methods handle the data of their own DAT.
 * m_state records the stage, and these methods set it before calling the derived class, which
 * checks it with requireState(). The payload holds the prefix, DG, DAT, MSG, in an answer the
 * return code, and then the data, so writers and readers must keep the same order. On the worker
 * side the structure lives in m_ownedData, and m_releaseBlocks frees the blocks it refers to.
 */
#include "packet/tripletpacket.h"

#include "packet/payloadreader.h"
#include "packet/payloadwriter.h"

#include <cxxabi.h>

#include <cstdlib>
#include <cwchar>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>

namespace quillmere::packet {

namespace {

// "quillmere::packet::TripletPacketControlCap" for a packet of that class.
std::wstring className(const TripletPacket &packet)
{
    // Demangling allocates with malloc, hence the release with free. On failure the mangled name
    // is used.
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(typeid(packet).name(), nullptr, nullptr, &status), &std::free);
    const std::string text = status == 0 ? name.get() : typeid(packet).name();
    return std::wstring(text.begin(), text.end());
}

std::wstring hexText(std::uint32_t value)
{
    wchar_t text[16];
    std::swprintf(text, 16, L"0x%X", value);
    return text;
}

} // namespace

TripletPacket::~TripletPacket()
{
    // Runs while m_ownedData still exists, since the release callback reads the handles from that
    // structure.
    freeDataSourceMemory();
}

void TripletPacket::takeOwnerShipOfPayload(BasePacket &other)
{
    BasePacket::takeOwnerShipOfPayload(other);
    // The base class moves only its own part; the state is added when the other packet is a
    // triplet too.
    if (const auto *triplet = dynamic_cast<const TripletPacket *>(&other))
        m_state = triplet->m_state;
}

void TripletPacket::wrapRequest(TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF data,
                                std::uint32_t tunnelConnectionId)
{
    // The receiver picks its checks by the header's type, so a differing DAT is refused before
    // anything is stored.
    if (DAT != type())
        ZQN_THROW(PacketException, L"a request of DAT " + hexText(DAT) + L" cannot travel as a packet of type "
                                       + hexText(type()) + L"!");
    m_dg = DG;
    m_dat = DAT;
    m_msg = MSG;
    // The caller's own structure is used, not a copy; the payload is built from it below.
    m_data = data;
    m_state = DataSource_Request;
    PayloadWriter out;
    writePrefix(out);
    out.write(m_dg).write(m_dat).write(m_msg);
    copyTripletPayloadRequest(out);
    build(tunnelConnectionId, out.data(), out.size(), false);
}

void TripletPacket::unwrap()
{
    m_state = Worker_Request;
    if (!isStreamed())
        ZQN_THROW(WrongPacketState, L"unwrap was called, but either the header or the payload is missing!");
    PayloadReader in(*this);
    readPrefix(in);
    readTriplet(in);
    try {
        restoreTripletPayloadRequest(in);
    } catch (...) {
        // A request refused half-way is answered without data, never with a half-filled structure.
        releaseWorkerData();
        throw;
    }
}

void TripletPacket::wrapAnswer(TW_UINT16 returnCode)
{
    // Only a request that was unwrapped or handed over can be answered. As the state changes next,
    // a second call throws.
    if (m_state != Worker_Request)
        ZQN_THROW(WrongPacketState, L"wrapAnswer was called, but the current state was not Worker_Request!");
    m_state = Worker_Answer;
    m_returnCode = returnCode;
    // Called before anything is serialised, with state and return code already set, so that its
    // effects can still enter the answer.
    prepareAnswer(returnCode);
    PayloadWriter out;
    writePrefix(out);
    out.write(m_dg).write(m_dat).write(m_msg).write(returnCode);
    if (answerCarriesData())
        copyTripletPayloadResponse(out);
    // The answer goes back under the tunnel connection of the request it belongs to.
    build(getTunnelConnectionID(), out.data(), out.size(), true);
}

TW_UINT16 TripletPacket::restoreAnswer(TW_MEMREF target)
{
    m_state = DataSource_Answer;
    if (!isStreamed())
        ZQN_THROW(WrongPacketState, L"restoreAnswer was called, but either the header or the payload is missing!");
    PayloadReader in(*this);
    readPrefix(in);
    readTriplet(in);
    // Known before the data is restored: an image transfer that was cancelled is never decompressed.
    m_returnCode = in.read<TW_UINT16>();
    restoreTripletPayloadResponse(in, target);
    return m_returnCode;
}

std::optional<TripletPacket::Triplet> TripletPacket::carriedTriplet() const
{
    if (!isStreamed())
        return std::nullopt;
    try {
        // A reader of its own starts at the front of the payload, so looking at the triplet
        // changes neither m_state nor the stored fields. A payload too short for the eight bytes
        // after the prefix gives nullopt.
        PayloadReader in(*this);
        in.skip(prefixLength());
        Triplet triplet{};
        triplet.DG = in.read<TW_UINT32>();
        triplet.DAT = in.read<TW_UINT16>();
        triplet.MSG = in.read<TW_UINT16>();
        return triplet;
    } catch (const PacketException &) {
        return std::nullopt;
    }
}

void TripletPacket::releaseWorkerData()
{
    if (!ownsData())
        return;
    // Blocks first, structure second: the callback finds the blocks through the structure.
    // Clearing m_data leaves no pointer to the freed storage.
    freeDataSourceMemory();
    m_ownedData.reset();
    m_data = nullptr;
}

void TripletPacket::freeDataSourceMemory()
{
    if (ownsData() && m_releaseBlocks != nullptr)
        m_releaseBlocks(m_data);
}

void TripletPacket::requireState(const char *operation, std::initializer_list<State> accepted,
                                 const wchar_t *text) const
{
    for (const State state : accepted)
        if (m_state == state)
            return;
    const std::string name(operation);
    // Thrown without the macro so that the message names the packet's actual class and the
    // operation that was refused.
    throw WrongPacketState(text, ZQN_WIDEN(__FILE__), className(*this) + L"::" + std::wstring(name.begin(), name.end()),
                           __LINE__, 0);
}

void TripletPacket::allocateData(std::size_t size, BlockRelease release)
{
    // make_unique zeroes the array, so handles start as null until the caller fills them in.
    m_ownedData = std::make_unique<std::uint8_t[]>(size);
    m_data = m_ownedData.get();
    m_releaseBlocks = std::move(release);
}

void TripletPacket::handDataTo(TripletPacket &next)
{
    // Moves the request's data to another packet, which can then answer it because its state
    // becomes Worker_Request. Structure and release callback move together, so the blocks are
    // freed by the new owner and not by this packet as well.
    copyTo(next);
    next.m_dg = m_dg;
    next.m_dat = m_dat;
    next.m_msg = m_msg;
    next.m_state = Worker_Request;
    next.m_data = std::exchange(m_data, nullptr);
    next.m_ownedData = std::move(m_ownedData);
    next.m_releaseBlocks = std::move(m_releaseBlocks);
}

TW_MEMREF TripletPacket::requireStructure(TW_MEMREF structure)
{
    if (structure == nullptr)
        ZQN_THROW(PacketException, L"the triplet has no structure for its data!");
    return structure;
}

void TripletPacket::readTriplet(PayloadReader &in)
{
    // The DAT is checked twice: the header's type against this class, then the payload's DAT
    // against the header. Otherwise the data could be read as the wrong structure.
    if (getType() != type())
        ZQN_THROW(PacketException,
                  L"a packet of type " + hexText(getType()) + L" is no triplet of DAT " + hexText(type()) + L"!");
    m_dat = static_cast<TW_UINT16>(type());
    m_dg = in.read<TW_UINT32>();
    const auto dat = in.read<TW_UINT16>();
    m_msg = in.read<TW_UINT16>();
    if (dat != m_dat)
        ZQN_THROW(PacketException,
                  L"the payload's DAT " + hexText(dat) + L" differs from the header's " + hexText(m_dat) + L"!");
}

} // namespace quillmere::packet
