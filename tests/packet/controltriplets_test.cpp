// Every control triplet class through the whole road of a call: the data-source
// side wraps the application's request, the worker unwraps it, the data source
// works on the worker's structure, the worker wraps the answer and the
// data-source side restores it into the application's structure. The bytes of
// both packets are checked field by field; global memory must balance.
#include "triplettesting.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>

using namespace packettesting;
using namespace triplettesting;

namespace {

// The data-source side sends the tunnel id alone; number and remote id are zero in its request
// until forwarded() fills them in.
constexpr std::uint32_t TunnelId = 7;
constexpr std::uint32_t PacketNumber = 12; // stamped by the relay on its way
constexpr std::uint32_t RemoteId = 9;

// What the steps of one case share: the application's structure and the
// blocks that the data source handed to the worker.
struct Exchange
{
    // A handle of 0 means that the case uses no such block. The worker's handles are recorded
    // because their numeric values appear in the answer's bytes.
    Application application;
    HGLOBAL applicationBlock = 0;
    HGLOBAL applicationBlock2 = 0;
    HGLOBAL workerBlock = 0;
    HGLOBAL workerBlock2 = 0;
};

// One case of the table, its functions called in the order of the members. Expected bytes come
// from functions and not constants because they contain handles that exist only once the blocks
// are allocated; answerData therefore has to be called after dataSource.
struct RoundTrip
{
    const char *name;
    TW_UINT16 DAT;
    TW_UINT16 MSG;
    std::function<void(Exchange &)> prepare; // the application's structure
    std::function<Bytes(const Exchange &)> requestData; // behind DG, DAT, MSG
    std::function<void(void *, Exchange &)> dataSource; // checks and fills the worker's structure
    std::function<Bytes(const Exchange &)> answerData; // behind the return code
    std::function<void(Exchange &)> restored; // checks and frees what the application got
    // The truncation test stops this many bytes before the end of the answer, since losing them
    // does not make the answer invalid.
    std::size_t answerSurplus = 0; // bytes at the end that no receiver reads
};

// Found by GoogleTest through its name; without it a failing parameter would be printed as raw
// bytes.
void PrintTo(const RoundTrip &trip, std::ostream *out)
{
    *out << trip.name;
}

// The fixed part of a capability on the wire, 2 + 2 + 4 = 8 bytes. The handle travels as a plain
// number that means nothing to the receiver.
Bytes capability(TW_UINT16 cap, TW_UINT16 conType, HGLOBAL container)
{
    return u16(cap) + u16(conType) + u32(container);
}

const Bytes oneValueUint16 = hex("04 00  02 00 00 00"); // ItemType, Item
// Four fields of 2 + 4 + 4 + 4 bytes and two items of 2 bytes make 18, the container length
// expected in the capability set case.
const Bytes enumeration = hex("04 00  02 00 00 00  01 00 00 00  00 00 00 00  00 00 02 00"); // + 2 items

TW_IDENTITY sourceIdentity()
{
    // Zeroed first, because identities are compared as raw bytes, including what follows the end
    // of each string.
    TW_IDENTITY identity{};
    identity.Id = 0x42;
    identity.Version.MajorNum = 1;
    std::strcpy(identity.Manufacturer, "Quillmere");
    std::strcpy(identity.ProductFamily, "Test");
    std::strcpy(identity.ProductName, "Flatbed");
    return identity;
}

// A structure copied whole: the request carries `sent` or nothing, the data
// source finds it (or zeros) and answers `answered`.
template <class Structure>
RoundTrip wholeStructure(const char *name, TW_UINT16 DAT, TW_UINT16 MSG, const Bytes &request, Structure sent,
                         Structure answered, const Bytes &answer)
{
    // An empty request says that this operation sends no structure. The worker must then find
    // zeros even if the application's structure was filled, as in the image layout reset case.
    const bool carried = !request.empty();
    // The functions capture by value because they outlive this call: the table keeps them until
    // the tests run.
    return {name,
            DAT,
            MSG,
            [=](Exchange &e) { e.application.as<Structure>() = sent; },
            [=](const Exchange &) { return request; },
            [=](void *worker, Exchange &) {
                // Compares the whole structure, so bytes that were not carried over show up even
                // in fields no case sets.
                EXPECT_EQ(rawBytes(*static_cast<Structure *>(worker)), carried ? rawBytes(sent) : Bytes(sizeof sent));
                *static_cast<Structure *>(worker) = answered;
            },
            [=](const Exchange &) { return answer; },
            [=](Exchange &e) { EXPECT_EQ(rawBytes(e.application.as<Structure>()), rawBytes(answered)); }};
}

std::vector<RoundTrip> roundTrips()
{
    const TW_IDENTITY identity = sourceIdentity();
    // Identity and path form one structure, which travels whole like the plain identity.
    TW_TWUNKIDENTITY unknown{identity, {}};
    std::strcpy(unknown.dsPath, "/windows/twain_32/flatbed.ds");
    TW_DEVICEEVENT event{};
    event.Event = 3;
    std::strcpy(event.DeviceName, "flatbed");
    TW_FILESYSTEM fileSystem{};
    std::strcpy(fileSystem.InputName, "/camera/1");
    fileSystem.Context = 0x1234;
    // Starts from the request and changes the size alone, so the restored structure must combine
    // the echoed name and context with the new value.
    TW_FILESYSTEM fileAnswer = fileSystem;
    fileAnswer.Size = 4096;

    // The table for the control classes and their special cases. It starts with the smallest one,
    // a notification without a structure: nothing follows the triplet, and the data source gets a
    // null pointer.
    std::vector<RoundTrip> cases = {
        {"null notification", DAT_NULL, MSG_XFERREADY, [](Exchange &) {}, [](const Exchange &) { return Bytes{}; },
         [](void *worker, Exchange &) { EXPECT_EQ(worker, nullptr); }, [](const Exchange &) { return Bytes{}; },
         [](Exchange &) {}},
        {"capability get: the data source builds the container", DAT_CAPABILITY, MSG_GET,
         [](Exchange &e) {
             e.application.as<TW_CAPABILITY>() = {ICAP_PIXELTYPE, 0, 0};
         },
         [](const Exchange &) { return capability(0x0101, 0, 0); },
         [](void *worker, Exchange &e) {
             auto &cap = *static_cast<TW_CAPABILITY *>(worker);
             // The application passed 0 as container type, yet the data source sees
             // TWON_DONTCARE16. Unary plus hands the macro a value instead of a reference into a
             // structure whose fields may be unaligned.
             EXPECT_EQ(+cap.ConType, TWON_DONTCARE16);
             EXPECT_EQ(+cap.hContainer, 0u);
             // The data source allocates and the worker side releases: this case does not free the
             // block itself, but the block count at the end of the test must balance.
             e.workerBlock = cap.hContainer = blockWith(GHND, oneValueUint16);
             cap.ConType = TWON_ONEVALUE;
         },
         [](const Exchange &e) { return capability(0x0101, 5, e.workerBlock) + u32(6) + oneValueUint16; },
         [](Exchange &e) {
             auto &cap = e.application.as<TW_CAPABILITY>();
             EXPECT_EQ(+cap.ConType, TWON_ONEVALUE);
             EXPECT_EQ(blockBytes(cap.hContainer), oneValueUint16);
             // The application received a block of its own, made while the answer was restored,
             // and has to free it.
             GlobalFree(cap.hContainer);
         }},
        {"capability set: the application keeps its own container", DAT_CAPABILITY, MSG_SET,
         [](Exchange &e) {
             // Allocated and later freed by the application; the road must neither release nor
             // replace it.
             e.applicationBlock = blockWith(GHND, enumeration);
             e.application.as<TW_CAPABILITY>() = {ICAP_PIXELTYPE, TWON_ENUMERATION, e.applicationBlock};
         },
         [](const Exchange &e) { return capability(0x0101, 4, e.applicationBlock) + u32(18) + enumeration; },
         [](void *worker, Exchange &e) {
             auto &cap = *static_cast<TW_CAPABILITY *>(worker);
             // The worker gets a new block with the same content, since the application's handle
             // is of no use on its side.
             EXPECT_NE(+cap.hContainer, e.applicationBlock);
             EXPECT_EQ(blockBytes(cap.hContainer), enumeration);
             e.workerBlock = cap.hContainer;
         },
         [](const Exchange &e) { return capability(0x0101, 4, e.workerBlock) + u32(18) + enumeration; },
         [](Exchange &e) {
             // The answer brings the worker's handle and container back, but for a set neither is
             // taken over. Replacing the handle would leave the application's own block without an
             // owner.
             EXPECT_EQ(+e.application.as<TW_CAPABILITY>().hContainer, e.applicationBlock);
             GlobalFree(e.applicationBlock);
         }},
        {"capability query: no container either way but the answer's", DAT_CAPABILITY, MSG_QUERYSUPPORT,
         [](Exchange &e) {
             // 0x1234 is not an allocated block. It goes out as a number with a container length
             // of 0, and the worker turns it into a null handle, so the leftover value does no
             // harm.
             e.application.as<TW_CAPABILITY>() = {ICAP_XFERMECH, TWON_DONTCARE16, 0x1234};
         },
         [](const Exchange &) { return capability(0x0103, 0xFFFF, 0x1234) + u32(0); },
         [](void *worker, Exchange &e) {
             auto &cap = *static_cast<TW_CAPABILITY *>(worker);
             EXPECT_EQ(+cap.hContainer, 0u);
             e.workerBlock = cap.hContainer = blockWith(GHND, hex("05 00 03 00 00 00"));
             cap.ConType = TWON_ONEVALUE;
         },
         [](const Exchange &e) { return capability(0x0103, 5, e.workerBlock) + u32(6) + hex("05 00 03 00 00 00"); },
         [](Exchange &e) {
             auto &cap = e.application.as<TW_CAPABILITY>();
             // The answer's container is delivered although the request had none; it replaces the
             // meaningless handle and belongs to the application.
             EXPECT_EQ(blockBytes(cap.hContainer), hex("05 00 03 00 00 00"));
             GlobalFree(cap.hContainer);
         }},
        {"capability without a container type: no bytes, and a null handle for the application", DAT_CAPABILITY,
         MSG_GETCURRENT,
         [](Exchange &e) {
             e.application.as<TW_CAPABILITY>() = {ICAP_UNITS, 0, 0};
         },
         [](const Exchange &) { return capability(0x0102, 0, 0); },
         [](void *worker, Exchange &e) {
             // The block is set but ConType stays at TWON_DONTCARE16. The answer then carries the
             // handle's number with length 0, and the application must get a null handle instead
             // of that number.
             e.workerBlock = static_cast<TW_CAPABILITY *>(worker)->hContainer = blockWith(GHND, oneValueUint16);
         },
         [](const Exchange &e) { return capability(0x0102, 0xFFFF, e.workerBlock) + u32(0); },
         [](Exchange &e) { EXPECT_EQ(+e.application.as<TW_CAPABILITY>().hContainer, 0u); }},
        wholeStructure("identity get", DAT_IDENTITY, MSG_GET, {}, TW_IDENTITY{}, identity, rawBytes(identity)),
        wholeStructure("identity open", DAT_IDENTITY, MSG_OPENDS, rawBytes(identity), identity, identity,
                       rawBytes(identity)),
        wholeStructure("pending transfers", DAT_PENDINGXFERS, MSG_ENDXFER, hex("02 00  00 00 00 00"),
                       TW_PENDINGXFERS{2, 0}, TW_PENDINGXFERS{1, 0x1000}, hex("01 00  00 10 00 00")),
        wholeStructure("status", DAT_STATUS, MSG_GET, {}, TW_STATUS{}, TW_STATUS{TWCC_SEQERROR, 0},
                       hex("0b 00  00 00")),
        wholeStructure("user interface", DAT_USERINTERFACE, MSG_ENABLEDS, hex("01 00  00 00  77 00 00 00"),
                       TW_USERINTERFACE{1, 0, 0x77}, TW_USERINTERFACE{1, 0, 0x77}, hex("01 00  00 00  77 00 00 00")),
        wholeStructure("transfer group get", DAT_XFERGROUP, MSG_GET, {}, TW_UINT32{}, DG_IMAGE, hex("02 00 00 00")),
        wholeStructure("transfer group set", DAT_XFERGROUP, MSG_SET, hex("02 00 00 00"), DG_IMAGE, DG_IMAGE,
                       hex("02 00 00 00")),
        wholeStructure("identity with path", DAT_TWUNKIDENTITY, MSG_GET, rawBytes(unknown), unknown, unknown,
                       rawBytes(unknown)),
        wholeStructure("device event", DAT_DEVICEEVENT, MSG_GET, {}, TW_DEVICEEVENT{}, event, rawBytes(event)),
        wholeStructure("file system", DAT_FILESYSTEM, MSG_GETFIRST, rawBytes(fileSystem), fileSystem, fileAnswer,
                       rawBytes(fileAnswer)),
        {"custom data get: the whole block travels, InfoLength of it arrives", DAT_CUSTOMDSDATA, MSG_GET,
         [](Exchange &) {}, [](const Exchange &) { return Bytes{}; },
         [](void *worker, Exchange &e) {
             auto &data = *static_cast<TW_CUSTOMDSDATA *>(worker);
             // Eight zero bytes: a length of 0 and a null handle, as nothing came with the
             // request.
             EXPECT_EQ(rawBytes(data), Bytes(8));
             // The block is deliberately larger than the 10 bytes announced below. All 16 bytes
             // travel, the application's block receives the first 10, and the remaining 6 are the
             // answerSurplus of this case.
             e.workerBlock = data.hData = blockWith(GHND, hex("00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f"));
             data.InfoLength = 10;
         },
         [](const Exchange &e) {
             return u32(10) + u32(e.workerBlock) + hex("00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f");
         },
         [](Exchange &e) {
             auto &data = e.application.as<TW_CUSTOMDSDATA>();
             EXPECT_EQ(+data.InfoLength, 10u);
             EXPECT_EQ(blockBytes(data.hData), hex("00 01 02 03 04 05 06 07 08 09"));
             GlobalFree(data.hData);
         },
         6},
        {"custom data set: no answer data, the application's structure stays", DAT_CUSTOMDSDATA, MSG_SET,
         [](Exchange &e) {
             // GPTR asks for fixed memory where other cases use the movable GHND, so both kinds of
             // block are sent.
             e.applicationBlock = blockWith(GPTR, hex("61 62 63 64 65"));
             e.application.as<TW_CUSTOMDSDATA>() = {5, e.applicationBlock};
         },
         [](const Exchange &e) { return u32(5) + u32(e.applicationBlock) + hex("61 62 63 64 65"); },
         [](void *worker, Exchange &e) {
             auto &data = *static_cast<TW_CUSTOMDSDATA *>(worker);
             EXPECT_EQ(+data.InfoLength, 5u);
             // As with a capability set, the worker holds a copy in its own block.
             EXPECT_NE(+data.hData, e.applicationBlock);
             EXPECT_EQ(blockBytes(data.hData), hex("61 62 63 64 65"));
         },
         [](const Exchange &) { return Bytes{}; },
         [](Exchange &e) {
             // Length and handle are unchanged: the answer is just the return code, and restoring
             // it writes nothing into the structure.
             EXPECT_EQ(rawBytes(e.application.as<TW_CUSTOMDSDATA>()), u32(5) + u32(e.applicationBlock));
             GlobalFree(e.applicationBlock);
         }},
        {"pass-through: command out, data back", DAT_PASSTHRU, 0x0901,
         [](Exchange &e) {
             // Two blocks cross here, the command with 3 bytes and the data buffer with 4. Both go
             // out in the request, the still empty data buffer as zeros, command first.
             e.applicationBlock = blockWith(GPTR, hex("c1 c2 c3"));
             e.applicationBlock2 = blockWith(GPTR, Bytes(4));
             e.application.as<TW_PASSTHRU>() = {e.applicationBlock, 3, 1, e.applicationBlock2, 4, 0};
         },
         [](const Exchange &e) {
             return u32(e.applicationBlock) + u32(3) + u32(1) + u32(e.applicationBlock2) + u32(4) + u32(0)
                    + hex("c1 c2 c3  00 00 00 00");
         },
         [](void *worker, Exchange &e) {
             auto &passThru = *static_cast<TW_PASSTHRU *>(worker);
             EXPECT_EQ(blockBytes(passThru.pCommand), hex("c1 c2 c3"));
             // Both handles are needed for the expected answer, which repeats the worker's
             // structure before the bytes of the two buffers.
             e.workerBlock = passThru.pCommand;
             e.workerBlock2 = passThru.pData;
             // The buffer is reached through GlobalLock because the structure holds a handle, not
             // an address; each lock needs its unlock.
             std::memcpy(GlobalLock(passThru.pData), "\xd1\xd2\xd3\xd4", 4);
             GlobalUnlock(passThru.pData);
             passThru.DataBytesXfered = 4;
         },
         [](const Exchange &e) {
             return u32(e.workerBlock) + u32(3) + u32(1) + u32(e.workerBlock2) + u32(4) + u32(4)
                    + hex("c1 c2 c3  d1 d2 d3 d4");
         },
         [](Exchange &e) {
             auto &passThru = e.application.as<TW_PASSTHRU>();
             // Unlike a capability get, no new block is made: the data is copied into the buffer
             // the application supplied, and its handle stays the same.
             EXPECT_EQ(+passThru.pData, e.applicationBlock2);
             EXPECT_EQ(+passThru.DataBytesXfered, 4u);
             EXPECT_EQ(blockBytes(e.applicationBlock2), hex("d1 d2 d3 d4"));
             GlobalFree(e.applicationBlock);
             GlobalFree(e.applicationBlock2);
         }},
        {"pass-through without bytes: 24 bytes, null buffers for the data source", DAT_PASSTHRU, 0x0901,
         [](Exchange &e) { e.application.as<TW_PASSTHRU>() = {0, 0, 2, 0, 0, 0}; },
         [](const Exchange &) { return u32(0) + u32(0) + u32(2) + u32(0) + u32(0) + u32(0); },
         [](void *worker, Exchange &) {
             auto &passThru = *static_cast<TW_PASSTHRU *>(worker);
             // Sizes of 0 must give null handles and not empty blocks. The structure alone is six
             // numbers of 4 bytes, hence the 24.
             EXPECT_EQ(+passThru.pCommand, 0u);
             EXPECT_EQ(+passThru.pData, 0u);
         },
         [](const Exchange &) { return u32(0) + u32(0) + u32(2) + u32(0) + u32(0) + u32(0); }, [](Exchange &) {}},
    };
    return cases;
}

TW_CIECOLOR cieColour(TW_UINT16 sampleFraction)
{
    TW_CIECOLOR colour{};
    colour.ColorSpace = 9;
    // This fraction acts as the number of samples, 4 bytes each: 1 announces 4 bytes, 200
    // announces 800.
    colour.StageLMN.Decode[2].SampleCount = {0, sampleFraction};
    // Set whatever the count is. Written low byte first it is 02 01 04 03, the bytes expected
    // behind the fixed part when samples are announced.
    colour.Samples[0] = {0x0102, 0x0304};
    return colour;
}

TW_INFO info(TW_UINT16 id, TW_UINT16 type, TW_UINT16 items, TW_UINT16 returnCode, TW_UINT32 item)
{
    return {id, type, items, returnCode, item};
}

// NumInfos and `records`, laid out as the application allocates them.
template <std::size_t N>
Bytes extImageInfo(const std::array<TW_INFO, N> &records)
{
    // A count of 4 bytes and 12 for each record: one record takes 16 bytes, two take 28, three
    // take 40.
    Bytes bytes = u32(N);
    for (const TW_INFO &record : records)
        bytes = bytes + rawBytes(record);
    return bytes;
}

// Extended image information with a value in Item, a block, and an item
// without values: the block crosses behind the fixed part both ways, into a
// block of each receiver's own.
RoundTrip extImageInfoWithBlock()
{
    // Two 4-byte values need 8 bytes and do not fit into Item, so Item holds a handle. A single
    // value of that type is stored in Item directly.
    const Bytes block = hex("11 00 00 00  22 00 00 00");
    return {"extended image information: blocks cross behind the fixed part",
            DAT_EXTIMAGEINFO,
            MSG_GET,
            [](Exchange &e) {
                const Bytes fixed =
                    extImageInfo<3>({info(0x1200, TWTY_UINT32, 1, 0, 0), info(0x1201, TWTY_UINT32, 2, 0, 0),
                                     info(0x1202, TWTY_STR255, 0, 0, 0)});
                std::copy(fixed.begin(), fixed.end(), e.application.bytes.begin());
            },
            [](const Exchange &) {
                // The number at the end is the length of the second record's block, 0 because the
                // application has none yet. The other two records need no block and add no length.
                return extImageInfo<3>({info(0x1200, TWTY_UINT32, 1, 0, 0), info(0x1201, TWTY_UINT32, 2, 0, 0),
                                        info(0x1202, TWTY_STR255, 0, 0, 0)})
                       + u32(0);
            },
            [block](void *worker, Exchange &e) {
                // The records begin behind the 4-byte count.
                auto *infos = reinterpret_cast<TW_INFO *>(static_cast<std::uint8_t *>(worker) + 4);
                EXPECT_EQ(+infos[1].Item, 0u); // no bytes came, so no block
                infos[0].Item = 300;
                // Item now holds the worker's handle; its value is repeated in the answer, with
                // the block's 8 bytes behind the fixed part.
                e.workerBlock = infos[1].Item = blockWith(GHND, block);
                // A return code in a single record must reach the application along with the
                // values of the others.
                infos[2].ReturnCode = TWRC_FAILURE;
            },
            [block](const Exchange &e) {
                return extImageInfo<3>({info(0x1200, TWTY_UINT32, 1, 0, 300),
                                        info(0x1201, TWTY_UINT32, 2, 0, e.workerBlock),
                                        info(0x1202, TWTY_STR255, 0, TWRC_FAILURE, 0)})
                       + u32(8) + block;
            },
            [block](Exchange &e) {
                auto *infos = reinterpret_cast<TW_INFO *>(e.application.bytes.data() + 4);
                EXPECT_EQ(+infos[0].Item, 300u);
                // The worker's handle in the answer must be exchanged for a block of the
                // application's own, which it frees below.
                EXPECT_NE(+infos[1].Item, e.workerBlock);
                EXPECT_EQ(blockBytes(infos[1].Item), block);
                EXPECT_EQ(+infos[2].ReturnCode, TWRC_FAILURE);
                GlobalFree(infos[1].Item);
            }};
}

std::vector<RoundTrip> imageInformationTrips()
{
    TW_IMAGEINFO imageInfo{};
    imageInfo.ImageWidth = 850;
    imageInfo.ImageLength = 1100;
    imageInfo.BitsPerPixel = 24;
    TW_IMAGELAYOUT layout{};
    // Whole part and 65536ths: 0x8000 is one half, so this is 8.5.
    layout.Frame.Right = {8, 0x8000};
    layout.PageNumber = 2;
    TW_PALETTE8 palette{};
    palette.NumColors = 2;
    palette.Colors[1] = {1, 255, 255, 255};
    TW_SETUPFILEXFER setupFile{};
    std::strcpy(setupFile.FileName, "/home/user/page.bmp");
    setupFile.Format = TWFF_BMP;
    // The three counts cover no samples, the one that fits into the structure, and more than it
    // can hold.
    const TW_CIECOLOR noSamples = cieColour(0);
    const TW_CIECOLOR oneSample = cieColour(1);
    const TW_CIECOLOR manySamples = cieColour(200);

    return {
        wholeStructure("image information", DAT_IMAGEINFO, MSG_GET, {}, TW_IMAGEINFO{}, imageInfo, rawBytes(imageInfo)),
        wholeStructure("image layout get: the data source finds zeros", DAT_IMAGELAYOUT, MSG_GET, {}, TW_IMAGELAYOUT{},
                       layout, rawBytes(layout)),
        wholeStructure("image layout reset: the data source finds zeros", DAT_IMAGELAYOUT, MSG_RESET, {}, layout,
                       TW_IMAGELAYOUT{}, Bytes(sizeof(TW_IMAGELAYOUT))),
        {"image layout set: the application's layout stays", DAT_IMAGELAYOUT, MSG_SET,
         [layout](Exchange &e) { e.application.as<TW_IMAGELAYOUT>() = layout; },
         [layout](const Exchange &) { return rawBytes(layout); },
         [layout](void *worker, Exchange &) {
             // The data source finds the layout and then clears its copy. As the answer to a set
             // carries no structure, the cleared copy must not reach the application.
             EXPECT_EQ(rawBytes(*static_cast<TW_IMAGELAYOUT *>(worker)), rawBytes(layout));
             *static_cast<TW_IMAGELAYOUT *>(worker) = TW_IMAGELAYOUT{};
         },
         [](const Exchange &) { return Bytes{}; },
         [layout](Exchange &e) { EXPECT_EQ(rawBytes(e.application.as<TW_IMAGELAYOUT>()), rawBytes(layout)); }},
        wholeStructure("palette get", DAT_PALETTE8, MSG_GET, rawBytes(TW_PALETTE8{}), TW_PALETTE8{}, palette,
                       rawBytes(palette)),
        wholeStructure("memory transfer set-up", DAT_SETUPMEMXFER, MSG_GET, Bytes(12), TW_SETUPMEMXFER{},
                       TW_SETUPMEMXFER{16, 65536, 32768}, hex("10 00 00 00  00 00 01 00  00 80 00 00")),
        wholeStructure("file transfer set-up", DAT_SETUPFILEXFER, MSG_SET, rawBytes(setupFile), setupFile, setupFile,
                       rawBytes(setupFile)),
        wholeStructure("colour without samples: 330 bytes", DAT_CIECOLOR, MSG_GET, {}, TW_CIECOLOR{}, noSamples,
                       rawBytes(noSamples) + u32(0)),
        wholeStructure("colour with one sample", DAT_CIECOLOR, MSG_GET, {}, TW_CIECOLOR{}, oneSample,
                       rawBytes(oneSample) + u32(4) + hex("02 01 04 03")),
        // 800 announced sample bytes, but the worker's structure holds one
        // value: the answer never reads past it.
        wholeStructure("colour announcing more samples than its structure holds", DAT_CIECOLOR, MSG_GET, {},
                       TW_CIECOLOR{}, manySamples, rawBytes(manySamples) + u32(4) + hex("02 01 04 03")),
        wholeStructure("extended image information without records: 16 bytes", DAT_EXTIMAGEINFO, MSG_GET,
                       u32(0) + Bytes(12), TW_EXTIMAGEINFO{}, TW_EXTIMAGEINFO{}, u32(0) + Bytes(12)),
        extImageInfoWithBlock(),
    };
}

Bytes triplet(TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG)
{
    // The 8 bytes at the front of each triplet payload. With the 32-byte header they make the 40
    // bytes of a request without data; an answer adds a 2-byte return code, giving 42.
    return u32(DG) + u16(DAT) + u16(MSG);
}

TW_UINT32 groupOf(const RoundTrip &trip)
{
    // Enough for the cases in these tables, where the image operations are numbered from
    // DAT_IMAGEINFO upwards.
    if (trip.DAT >= DAT_IMAGEINFO)
        return DG_IMAGE;
    // One case sets a flag beside the group, which shows that the upper bits of DG travel
    // unchanged.
    return trip.DAT == DAT_XFERGROUP ? DG_CONTROL | DF_APP2 : DG_CONTROL;
}

// The request as the relay forwards it: numbered, with the worker's connection id.
Bytes forwarded(Bytes wire)
{
    // Works on its own copy of the bytes; neither field alters the length, so the packet stays
    // well formed.
    wire::setField(wire, wire::PacketNumberOffset, PacketNumber);
    wire::setField(wire, wire::RemoteConnectionIdOffset, RemoteId);
    return wire;
}

class ControlTriplets : public ::testing::TestWithParam<RoundTrip>
{};

TEST_P(ControlTriplets, TravelTheWholeRoadOfACall)
{
    const RoundTrip &trip = GetParam();
    // Counted before prepare, so the application's blocks are included as well and each case has
    // to free them in restored.
    const SIZE_T blocksBefore = zqnGlobalBlockCount();
    Exchange exchange;
    trip.prepare(exchange);

    auto request = tripletOf(trip.DAT);
    request->wrapRequest(groupOf(trip), trip.DAT, trip.MSG, exchange.application.bytes.data(), TunnelId);
    const Bytes requestData = trip.requestData(exchange);
    EXPECT_EQ(request->getState(), TripletPacket::DataSource_Request);
    // Number and remote id are expected to be zero here, as the request has not been forwarded
    // yet.
    EXPECT_EQ(packetBytes(*request), header(2, 40 + requestData.size(), trip.DAT, 0, TunnelId)
                                         + triplet(groupOf(trip), trip.DAT, trip.MSG) + requestData);

    auto worker = tripletOf(trip.DAT);
    // A second packet object receives the bytes, so nothing can pass from side to side except
    // through the wire.
    receive(*worker, forwarded(packetBytes(*request)));
    worker->unwrap();
    EXPECT_EQ(worker->getState(), TripletPacket::Worker_Request);
    EXPECT_EQ(worker->getMSG(), trip.MSG);
    trip.dataSource(worker->getTripletData(), exchange);
    // A code other than TWRC_SUCCESS shows that it is really carried; a forgotten one would
    // probably be 0.
    worker->wrapAnswer(TWRC_CHECKSTATUS);
    // Must come after the data source has run, since it reads the handles recorded there.
    const Bytes answerData = trip.answerData(exchange);
    EXPECT_EQ(packetBytes(*worker), header(2, 42 + answerData.size(), trip.DAT, PacketNumber, TunnelId, RemoteId)
                                        + triplet(groupOf(trip), trip.DAT, trip.MSG) + u16(TWRC_CHECKSTATUS)
                                        + answerData);
    // Releases what the data source worked on but keeps the packet's bytes: they are still read in
    // the next step.
    worker->releaseWorkerData();

    auto answer = tripletOf(trip.DAT);
    receive(*answer, packetBytes(*worker));
    EXPECT_EQ(answer->restoreAnswer(exchange.application.bytes.data()), TWRC_CHECKSTATUS);
    trip.restored(exchange);

    // The worker's packet goes first, so blocks it frees on destruction count as returned. Request
    // and answer packets are still alive here and must not hold any.
    worker.reset();
    EXPECT_EQ(zqnGlobalBlockCount(), blocksBefore);
}

// The road of a call, keeping the bytes of its request and answer; the
// application's structure holds the restored answer.
struct Road
{
    Bytes request;
    Bytes answer;
};

// The same steps as the test above without its checks of the bytes. The caller still owns what the
// exchange holds and must call the case's restored function to free it.
Road travel(const RoundTrip &trip, Exchange &exchange)
{
    trip.prepare(exchange);
    auto request = tripletOf(trip.DAT);
    request->wrapRequest(groupOf(trip), trip.DAT, trip.MSG, exchange.application.bytes.data(), TunnelId);
    auto worker = tripletOf(trip.DAT);
    receive(*worker, forwarded(packetBytes(*request)));
    worker->unwrap();
    trip.dataSource(worker->getTripletData(), exchange);
    worker->wrapAnswer(TWRC_SUCCESS);
    worker->releaseWorkerData();
    auto answer = tripletOf(trip.DAT);
    receive(*answer, packetBytes(*worker));
    answer->restoreAnswer(exchange.application.bytes.data());
    // The request is returned as wrapped, without number and remote id; the answer has both.
    return {packetBytes(*request), packetBytes(*worker)};
}

// The first `payloadLength` payload bytes of a packet, framed as a packet again.
Bytes cut(const Bytes &wire, std::size_t payloadLength)
{
    Bytes shorter(wire.begin(), wire.begin() + 32 + payloadLength);
    // The length field is adjusted so that the packet is complete as a frame and the shortage can
    // be noticed only inside the payload.
    wire::setField(shorter, wire::LengthOffset, static_cast<std::uint32_t>(shorter.size()));
    return shorter;
}

Bytes withPayloadDat(Bytes wire, TW_UINT16 DAT)
{
    // The DAT follows the 4 bytes of DG in the payload, low byte first.
    wire[32 + 4] = static_cast<std::uint8_t>(DAT);
    wire[32 + 5] = static_cast<std::uint8_t>(DAT >> 8);
    return wire;
}

TW_UINT16 anotherDat(TW_UINT16 DAT)
{
    // Any number different from the given one will do; two are needed because DAT_STATUS is itself
    // among the cases.
    return DAT == DAT_STATUS ? DAT_IDENTITY : DAT_STATUS;
}

void expectRequestRefused(const RoundTrip &trip, const Bytes &wire)
{
    // The worker packet is created and destroyed between the two counts, so blocks allocated
    // before the refusal must be gone again.
    const SIZE_T blocksBefore = zqnGlobalBlockCount();
    auto worker = tripletOf(trip.DAT);
    receive(*worker, wire);
    EXPECT_THROW(worker->unwrap(), quillmere::packet::BasePacket::PacketException);
    // Still answered, as a failure without data.
    worker->wrapAnswer(TWRC_FAILURE);
    // 8 bytes of triplet and 2 of return code, even when the cut left not a single byte of the
    // triplet in the payload.
    EXPECT_EQ(worker->getPayloadLength(), 10u);
    worker.reset();
    EXPECT_EQ(zqnGlobalBlockCount(), blocksBefore);
}

void expectAnswerRefused(const RoundTrip &trip, const Bytes &wire, Exchange &exchange)
{
    const SIZE_T blocksBefore = zqnGlobalBlockCount();
    // A copy of all the application's bytes, so a partial write before the exception is noticed.
    const auto applicationBefore = exchange.application.bytes;
    auto answer = tripletOf(trip.DAT);
    receive(*answer, wire);
    EXPECT_THROW(answer->restoreAnswer(exchange.application.bytes.data()),
                 quillmere::packet::BasePacket::PacketException);
    EXPECT_EQ(exchange.application.bytes, applicationBefore);
    // The answer packet still exists at this count: a block it kept after refusing would be found
    // here.
    EXPECT_EQ(zqnGlobalBlockCount(), blocksBefore);
}

// Every count is checked against the payload before anything is read or
// allocated: no cut of a request or an answer is read beyond its end (the
// sanitizer build watches that), none leaks a block or touches the
// application's structure, and a payload of another DAT than its header's is
// refused the same way.
TEST_P(ControlTriplets, RefuseTruncatedAndMismatchedPayloads)
{
    const RoundTrip &trip = GetParam();
    Exchange exchange;
    // The exchange now holds a restored answer, which the refused ones below must leave untouched.
    const Road road = travel(trip, exchange);

    // Goes from an empty payload to one byte less than the whole; the complete request is left out
    // because it would be accepted.
    for (std::size_t length = 0; length + 32 < road.request.size(); ++length) {
        SCOPED_TRACE("request cut to " + std::to_string(length));
        expectRequestRefused(trip, cut(road.request, length));
    }
    // For the custom data get the payload has 34 bytes: 10, then 8 of structure and 16 of block.
    // With a surplus of 6 the longest cut tried is 27, one short of the 28 that are needed.
    for (std::size_t length = 0; length + 32 + trip.answerSurplus < road.answer.size(); ++length) {
        SCOPED_TRACE("answer cut to " + std::to_string(length));
        expectAnswerRefused(trip, cut(road.answer, length), exchange);
    }
    expectRequestRefused(trip, withPayloadDat(road.request, anotherDat(trip.DAT)));
    expectAnswerRefused(trip, withPayloadDat(road.answer, anotherDat(trip.DAT)), exchange);
    // The opposite mismatch: the payload keeps its DAT and the header's type differs.
    Bytes otherHeader = road.answer;
    wire::setField(otherHeader, wire::TypeOffset, anotherDat(trip.DAT));
    expectAnswerRefused(trip, otherHeader, exchange);

    // Runs last because it frees the blocks. Its checks also show that the application's data
    // survived all the refused answers.
    trip.restored(exchange);
}

std::string caseName(const ::testing::TestParamInfo<RoundTrip> &info)
{
    std::string name;
    // Test names may hold letters, digits and underscores. The text up to the colon is used, so
    // "capability get: ..." becomes capability_get, and that part must be unique within its table.
    for (const char *c = info.param.name; *c != '\0' && *c != ':'; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(EveryClass, ControlTriplets, ::testing::ValuesIn(roundTrips()), caseName);
INSTANTIATE_TEST_SUITE_P(ImageInformation, ControlTriplets, ::testing::ValuesIn(imageInformationTrips()), caseName);

// An item type without a size cannot be sized unless the data source
// reported it as missing; with a return code it counts no bytes.
TEST(ExtendedImageInformation, RefusesAnItemTypeWithoutSize)
{
    Application application;
    // Type 15 with two items: the number of bytes would be needed to send them, but this type has
    // no known size.
    const Bytes unknownType = extImageInfo<1>({info(0x1300, 15, 2, 0, 0)});
    std::copy(unknownType.begin(), unknownType.end(), application.bytes.begin());
    auto request = tripletOf(DAT_EXTIMAGEINFO);
    const auto refused = testing_support::thrownBy<quillmere::packet::BasePacket::PacketException>(
        [&] { request->wrapRequest(DG_IMAGE, DAT_EXTIMAGEINFO, MSG_GET, application.bytes.data(), TunnelId); });
    ASSERT_TRUE(refused);
    // The message is compared literally, spelling included.
    EXPECT_EQ(refused->message(),
              L"Unsupporetd Type in TW_INFO.ItemType in function sizeExtImageInfoItem() encountered.");

    const Bytes missing = extImageInfo<1>({info(0x1300, 15, 2, TWRC_FAILURE, 0)});
    std::copy(missing.begin(), missing.end(), application.bytes.begin());
    // The same packet object is used again after the refusal and must still be able to wrap a
    // request.
    request->wrapRequest(DG_IMAGE, DAT_EXTIMAGEINFO, MSG_GET, application.bytes.data(), TunnelId);
    // Triplet 8, count 4 and one record of 12 bytes. No block length follows, although the record
    // still says two items.
    EXPECT_EQ(request->getPayloadLength(), 8u + 16u);
}

// The application's structure holds as many records as it says: an answer
// with more is refused before anything is written into it.
TEST(ExtendedImageInformation, RefusesMoreRecordsThanTheApplicationHolds)
{
    Application application;
    const Bytes one = extImageInfo<1>({info(0x1200, TWTY_UINT32, 1, 0, 0)});
    std::copy(one.begin(), one.end(), application.bytes.begin());
    const auto before = application.bytes;
    auto answer = tripletOf(DAT_EXTIMAGEINFO);
    // The packet itself is well formed: 4 + 2 × 12 = 28 bytes follow the return code. It is
    // refused because the application's count says 1, and a second record would be written past
    // the memory it allocated.
    receive(*answer, header(2, 42 + 28, DAT_EXTIMAGEINFO) + triplet(DG_IMAGE, DAT_EXTIMAGEINFO, MSG_GET)
                         + u16(TWRC_SUCCESS)
                         + extImageInfo<2>({info(1, TWTY_UINT32, 1, 0, 5), info(2, TWTY_UINT32, 1, 0, 6)}));
    EXPECT_THROW(answer->restoreAnswer(application.bytes.data()), quillmere::packet::BasePacket::PacketException);
    EXPECT_EQ(application.bytes, before);
}

} // namespace
