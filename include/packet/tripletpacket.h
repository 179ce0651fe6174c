#pragma once

#include "packet/basepacket.h"
#include "twain/twaintypes.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>

namespace quillmere::packet {

class PayloadReader;
class PayloadWriter;

// One TWAIN call and its answer. The data-source side packs a request from the
// application's structure and restores the answer into it; the worker restores
// the request into a structure of its own, hands that to the DSM and packs the
// answer into the same packet, keeping the request's header. The packet type is
// the DAT; each class knows the data of one DAT.
//
// Payload: DG (4), DAT (2), MSG (2), in answers the return code (2), then the
// class's data. The image transfers put their part and compression fields in
// front of DG; the generic operations find them by their mix-in classes.
//
// Everything read from a payload is checked against it first: the DAT must be
// the header's and the class's, and every count must fit the bytes that are
// left before anything is allocated or copied. A payload that fails throws
// BasePacket::PacketException.
class TripletPacket : public BasePacket
{
public:
    ZQN_DECLARE_EXCEPTION(WrongPacketState, BaseException);

    enum State : std::uint32_t {
        DataSource_Request = 1,
        Worker_Request = 2,
        Worker_Answer = 3,
        DataSource_Answer = 4,
    };

    // Releases the structure the packet owns, with what the data source handed back in it.
    ~TripletPacket() override;

    std::uint32_t version() const override { return 2; }
    // Also takes the other packet's state when it is a triplet.
    void takeOwnerShipOfPayload(BasePacket &other) override;

    // Data-source side (and the worker's DSM callbacks): packs a request.
    // `data` is the caller's structure; the packet never frees it.
    void wrapRequest(TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF data, std::uint32_t tunnelConnectionId);
    // Worker: restores a received request into a structure the packet owns. The
    // state is Worker_Request even when the payload is refused, so that the
    // request can still be answered: its answer then carries no data.
    void unwrap();
    // Worker: packs the answer, keeping the request's packet number and
    // connection IDs.
    void wrapAnswer(TW_UINT16 returnCode);
    // Data-source side: restores a received answer into the application's
    // structure `target` and returns its return code.
    TW_UINT16 restoreAnswer(TW_MEMREF target);
    // Worker, once the last answer part is packed: frees what the data source
    // handed back, then the packet's own structure.
    void releaseWorkerData();
    // What the data source handed back with the answer (containers, blocks);
    // only for a structure the packet owns, never the application's.
    void freeDataSourceMemory();

    // The triplet that a received payload names, read without restoring
    // anything (the data-source side matches an answer to its request with
    // it); none when the payload does not hold it.
    struct Triplet
    {
        TW_UINT32 DG;
        TW_UINT16 DAT;
        TW_UINT16 MSG;
    };
    std::optional<Triplet> carriedTriplet() const;

    TW_UINT32 getDG() const { return m_dg; }
    TW_UINT16 getDAT() const { return m_dat; }
    TW_UINT16 getMSG() const { return m_msg; }
    std::uint32_t getState() const { return m_state; }
    TW_MEMREF getTripletData() const { return m_data; }
    TW_UINT16 getReturnCode() const { return m_returnCode; }

    // The class's data in a request and in an answer. The copies write from the
    // packet's structure; the request restore allocates the worker's structure
    // and reads into it; the answer restore reads into `target`. Each runs only
    // in the states of its side and throws WrongPacketState in the others.
    virtual void copyTripletPayloadRequest(PayloadWriter &out) const = 0;
    virtual void restoreTripletPayloadRequest(PayloadReader &in) = 0;
    virtual void copyTripletPayloadResponse(PayloadWriter &out) const = 0;
    virtual void restoreTripletPayloadResponse(PayloadReader &in, TW_MEMREF target) = 0;

protected:
    // The fields in front of DG: none here, the part and compression fields of
    // the image transfers. Written in every request and answer; read from every
    // request and answer before DG.
    virtual void writePrefix(PayloadWriter &) {}
    virtual void readPrefix(PayloadReader &) {}
    // The bytes of those fields.
    virtual std::size_t prefixLength() const { return 0; }
    // Worker: what the answer needs done to the data source's result before it
    // is packed (the image transfers compress it here).
    virtual void prepareAnswer(TW_UINT16) {}
    // Whether the answer carries class data: when there is a structure, and
    // always for a class that answers without one.
    virtual bool answerCarriesData() const { return m_data != nullptr; }

    static constexpr const wchar_t *CopyRequestStateText =
        L"called copyTripletPayloadRequest() but was not in state DataSource_Request or Worker_Answer!";
    static constexpr const wchar_t *RestoreRequestStateText =
        L"called restoreTripletPayloadRequest() but was not in state Worker_Request!";
    static constexpr const wchar_t *CopyResponseStateText =
        L"called copyTripletPayloadResponse() but was not in state DataSource_Request or Worker_Answer!";
    static constexpr const wchar_t *RestoreResponseStateText =
        L"called restoreTripletPayloadResponse() but was not in state DataSource_Answer!";

    // Frees the blocks inside a structure that the packet owns.
    using BlockRelease = std::function<void(void *structure)>;

    // Throws WrongPacketState naming `operation` of this class unless the state is accepted.
    void requireState(const char *operation, std::initializer_list<State> accepted, const wchar_t *text) const;
    // A zero-filled structure of `size` bytes, owned by the packet, as its data;
    // `release` frees the blocks that come to hang in it.
    void allocateData(std::size_t size, BlockRelease release = nullptr);
    bool ownsData() const { return m_ownedData != nullptr; }
    // The packet's structure, or the application's `target`, as the class's
    // structure; a missing one throws PacketException.
    template <class Structure>
    Structure &dataAs() const
    {
        return *static_cast<Structure *>(requireStructure(m_data));
    }
    template <class Structure>
    static Structure &targetAs(TW_MEMREF target)
    {
        return *static_cast<Structure *>(requireStructure(target));
    }
    // A new packet of this class with this packet's bytes and triplet fields;
    // the structure stays with this packet.
    template <class Packet>
    std::unique_ptr<BasePacket> cloneAs() const
    {
        auto copy = copyAs<Packet>();
        copy->m_dg = m_dg;
        copy->m_dat = m_dat;
        copy->m_msg = m_msg;
        copy->m_state = m_state;
        copy->m_returnCode = m_returnCode;
        return copy;
    }

    // Hands the structure that the packet owns to the packet of the next
    // answer part, with the triplet fields and the bytes of this packet's header;
    // the next packet is in Worker_Request, ready to be packed.
    void handDataTo(TripletPacket &next);

private:
    static TW_MEMREF requireStructure(TW_MEMREF structure);
    // Reads DG, DAT and MSG, refusing a payload that is missing or of another DAT.
    void readTriplet(PayloadReader &in);

    TW_UINT32 m_dg = 0;
    TW_UINT16 m_dat = 0;
    TW_UINT16 m_msg = 0;
    std::uint32_t m_state = 0;
    TW_MEMREF m_data = nullptr;
    std::unique_ptr<std::uint8_t[]> m_ownedData;
    BlockRelease m_releaseBlocks;
    TW_UINT16 m_returnCode = 0;
};

} // namespace quillmere::packet
