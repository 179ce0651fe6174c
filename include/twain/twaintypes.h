#pragma once

#include <cstddef>
#include <cstdint>

// TWAIN types and constants as the 32-bit Windows programs lay them out: 2-byte
// packing, handle and pointer fields 4 bytes wide. In memory and on the wire the
// layouts are the same, so a structure is copied into a packet as it stands.

using TW_INT8 = std::int8_t;
using TW_INT16 = std::int16_t;
using TW_INT32 = std::int32_t;
using TW_UINT8 = std::uint8_t;
using TW_UINT16 = std::uint16_t;
using TW_UINT32 = std::uint32_t;
using TW_BOOL = std::uint16_t;
using TW_HANDLE = std::uint32_t; // a memory or window handle token of the platform layer
// The data argument of DSM_Entry and DS_Entry: a native pointer to the structure.
using TW_MEMREF = void *;
// A pointer field inside a structure: 4 bytes, so it holds a handle token, never an address.
using TW_MEMREF32 = std::uint32_t;

using TW_STR32 = char[34];
using TW_STR255 = char[256];

#pragma pack(push, 2)

struct TW_VERSION
{
    TW_UINT16 MajorNum;
    TW_UINT16 MinorNum;
    TW_UINT16 Language;
    TW_UINT16 Country;
    TW_STR32 Info;
};

// The 2-byte packing matters here: SupportedGroups lands at offset 50 (4 + 42 + 2 + 2), where
// natural alignment would move it to 52 and shift the three names behind it.
struct TW_IDENTITY
{
    TW_UINT32 Id;
    TW_VERSION Version;
    TW_UINT16 ProtocolMajor;
    TW_UINT16 ProtocolMinor;
    // One word for two kinds of bits: the DG_ groups at the low end and the DF_ flags at the high
    // end, so test single bits rather than compare the whole value.
    TW_UINT32 SupportedGroups;
    TW_STR32 Manufacturer;
    TW_STR32 ProductFamily;
    TW_STR32 ProductName;
};
using pTW_IDENTITY = TW_IDENTITY *;

// A fixed-point number worth Whole + Frac / 65536. Frac is unsigned and always adds, so a negative
// value rounds Whole down: -1.5 is Whole -2 with Frac 32768.
struct TW_FIX32
{
    TW_INT16 Whole;
    TW_UINT16 Frac;
};

struct TW_FRAME
{
    TW_FIX32 Left;
    TW_FIX32 Top;
    TW_FIX32 Right;
    TW_FIX32 Bottom;
};

struct TW_STATUS
{
    TW_UINT16 ConditionCode;
    TW_UINT16 Data;
};

struct TW_USERINTERFACE
{
    TW_BOOL ShowUI;
    TW_BOOL ModalUI;
    TW_HANDLE hParent;
};

// EOJ follows Count directly at offset 2, which gives 6 bytes; without the packing it would sit at
// offset 4 and the structure would take 8.
struct TW_PENDINGXFERS
{
    TW_UINT16 Count;
    TW_UINT32 EOJ;
};

struct TW_EVENT
{
    TW_MEMREF32 pEvent; // no room for the address of a message here: sources must not read it
    TW_UINT16 TWMessage;
};

struct TW_IMAGEINFO
{
    TW_FIX32 XResolution;
    TW_FIX32 YResolution;
    TW_INT32 ImageWidth;
    TW_INT32 ImageLength;
    TW_INT16 SamplesPerPixel;
    // Eight slots are present whatever SamplesPerPixel says, which keeps the structure at 42
    // bytes; only the first SamplesPerPixel entries have a meaning.
    TW_INT16 BitsPerSample[8];
    TW_INT16 BitsPerPixel;
    TW_BOOL Planar;
    TW_INT16 PixelType;
    TW_UINT16 Compression;
};

struct TW_IMAGELAYOUT
{
    TW_FRAME Frame;
    TW_UINT32 DocumentNumber;
    TW_UINT32 PageNumber;
    TW_UINT32 FrameNumber;
};

// ConType tells which container structure lies in the memory behind hContainer, so read it before
// casting the locked bytes. The container itself is not part of these 8 bytes.
struct TW_CAPABILITY
{
    TW_UINT16 Cap;
    TW_UINT16 ConType;
    TW_HANDLE hContainer;
};

// Item takes values of up to 4 bytes. A wider type runs on past the declared end, so the memory
// must be allocated for it: a 16-byte TW_FRAME needs 2 + 16 = 18 bytes.
struct TW_ONEVALUE
{
    TW_UINT16 ItemType;
    TW_UINT32 Item;
};

// A header with a list of NumItems values behind it, each as wide as ItemType says. Compute the
// length from the offset of ItemList, not from sizeof, which counts one list byte and padding:
// three TWTY_UINT16 values take 14 + 3 * 2 = 20 bytes.
struct TW_ENUMERATION
{
    TW_UINT16 ItemType;
    TW_UINT32 NumItems;
    // Both indexes count from 0 into ItemList and are not values themselves, so check them against
    // NumItems before use.
    TW_UINT32 CurrentIndex;
    TW_UINT32 DefaultIndex;
    TW_UINT8 ItemList[1];
};

// Like TW_ENUMERATION but without the indexes, so the list starts at offset 6: five TWTY_UINT16
// values take 6 + 5 * 2 = 16 bytes.
struct TW_ARRAY
{
    TW_UINT16 ItemType;
    TW_UINT32 NumItems;
    TW_UINT8 ItemList[1];
};

struct TW_SETUPMEMXFER
{
    TW_UINT32 MinBufSize;
    TW_UINT32 MaxBufSize;
    TW_UINT32 Preferred;
};

struct TW_MEMORY
{
    TW_UINT32 Flags;
    TW_UINT32 Length;
    TW_MEMREF32 TheMem; // a memory handle token (TWMF_HANDLE)
};

// The leading 2-byte field puts the six 4-byte fields at offsets 2 to 22 and Memory at 26, for 38
// bytes in total.
struct TW_IMAGEMEMXFER
{
    TW_UINT16 Compression;
    TW_UINT32 BytesPerRow;
    TW_UINT32 Columns;
    TW_UINT32 Rows;
    TW_UINT32 XOffset;
    TW_UINT32 YOffset;
    // The bytes of this strip or tile that are really filled; Memory.Length is the size of the
    // buffer and may be larger.
    TW_UINT32 BytesWritten;
    TW_MEMORY Memory;
};

struct TW_SETUPFILEXFER
{
    TW_STR255 FileName;
    TW_UINT16 Format;
    TW_INT16 VRefNum;
};

// Stands for the values MinValue, MinValue + StepSize and so on up to MaxValue: 100, 600 and a
// step of 100 mean six values. The five words are raw 4-byte storage, to be read as ItemType says,
// for instance as a TW_FIX32.
struct TW_RANGE
{
    TW_UINT16 ItemType;
    TW_UINT32 MinValue;
    TW_UINT32 MaxValue;
    TW_UINT32 StepSize;
    TW_UINT32 DefaultValue;
    TW_UINT32 CurrentValue;
};

struct TW_TWUNKIDENTITY
{
    TW_IDENTITY identity;
    TW_STR255 dsPath;
};

struct TW_CUSTOMDSDATA
{
    TW_UINT32 InfoLength;
    TW_HANDLE hData;
};

// The 2-byte BatteryPercentage puts PowerSupply at offset 266 and leaves the 4-byte fields after
// it off their natural alignment; that is how the size comes to 294.
struct TW_DEVICEEVENT
{
    TW_UINT32 Event;
    TW_STR255 DeviceName;
    TW_UINT32 BatteryMinutes;
    TW_INT16 BatteryPercentage;
    TW_INT32 PowerSupply;
    TW_FIX32 XResolution;
    TW_FIX32 YResolution;
    TW_UINT32 FlashUsed2;
    TW_UINT32 AutomaticCapture;
    TW_UINT32 TimeBeforeFirstCapture;
    TW_UINT32 TimeBetweenCaptures;
};

struct TW_FILESYSTEM
{
    TW_STR255 InputName;
    TW_STR255 OutputName;
    TW_MEMREF32 Context;
    // At offset 516. On a little-endian machine a 16-bit read sees the low half, so 1 reads as 1
    // either way.
    TW_INT32 Recursive; // also read as the 16-bit Subdirectories flag
    TW_INT32 FileType;
    TW_UINT32 Size;
    TW_STR32 CreateTimeDate;
    TW_STR32 ModifiedTimeDate;
    TW_UINT32 FreeSpace;
    TW_INT32 NewImageSize;
    TW_UINT32 NumberOfFiles;
    TW_UINT32 NumberOfSnippets;
    TW_UINT32 DeviceGroupMask;
    // Fills the 616 bytes of fields before it up to 1124; a field added in front must take its
    // bytes from here to keep the size.
    TW_INT8 Reserved[508];
};

// The command and data buffers are memory handle tokens, locked to reach their bytes.
struct TW_PASSTHRU
{
    TW_MEMREF32 pCommand;
    TW_UINT32 CommandBytes;
    TW_INT32 Direction;
    TW_MEMREF32 pData;
    // The size of the data, while DataBytesXfered reports how much of it was really moved.
    TW_UINT32 DataBytes;
    TW_UINT32 DataBytesXfered;
};

struct TW_ELEMENT8
{
    TW_UINT8 Index;
    TW_UINT8 Channel1;
    TW_UINT8 Channel2;
    TW_UINT8 Channel3;
};

// The table has 256 entries whatever NumColors says, so the size stays 4 + 256 * 4 = 1028 bytes;
// entries from NumColors on carry nothing.
struct TW_PALETTE8
{
    TW_UINT16 NumColors;
    TW_UINT16 PaletteType;
    TW_ELEMENT8 Colors[256];
};

struct TW_CIEPOINT
{
    TW_FIX32 X;
    TW_FIX32 Y;
    TW_FIX32 Z;
};

struct TW_DECODEFUNCTION
{
    TW_FIX32 StartIn;
    TW_FIX32 BreakIn;
    TW_FIX32 EndIn;
    TW_FIX32 StartOut;
    TW_FIX32 BreakOut;
    TW_FIX32 EndOut;
    TW_FIX32 Gamma;
    TW_FIX32 SampleCount;
};

// Three decode functions of 32 bytes and a 3 by 3 matrix of 4-byte numbers: 96 + 36 = 132 bytes.
struct TW_TRANSFORMSTAGE
{
    TW_DECODEFUNCTION Decode[3];
    TW_FIX32 Mix[3][3];
};

// Samples is the first of as many values as the application allocated room for.
struct TW_CIECOLOR
{
    TW_UINT16 ColorSpace;
    TW_INT16 LowEndian;
    TW_INT16 DeviceDependent;
    TW_INT32 VersionNumber;
    TW_TRANSFORMSTAGE StageABC;
    TW_TRANSFORMSTAGE StageLMN;
    TW_CIEPOINT WhitePoint;
    TW_CIEPOINT BlackPoint;
    TW_CIEPOINT WhitePaper;
    TW_CIEPOINT BlackInk;
    // The fixed part ends at 322: 10 bytes of header, two stages of 132 and four points of 12. Ten
    // samples therefore need 322 + 10 * 4 = 362 bytes, more than sizeof reports.
    TW_FIX32 Samples[1];
};

// Item holds the value itself when it fits in 4 bytes, else a memory handle token.
struct TW_INFO
{
    TW_UINT16 InfoID;
    TW_UINT16 ItemType;
    TW_UINT16 NumItems;
    // The outcome of this one record, so one item can fail while its neighbours in the same
    // request succeed.
    TW_UINT16 ReturnCode;
    // The size that decides is NumItems times the width of ItemType: two TWTY_UINT16 values fill
    // the 4 bytes, three need 6 and go behind a handle.
    TW_UINT32 Item;
};

// Info is the first of NumInfos records.
struct TW_EXTIMAGEINFO
{
    // Gives the real length, 4 + NumInfos * 12: three records take 40 bytes, though sizeof counts
    // just one.
    TW_UINT32 NumInfos;
    TW_INFO Info[1];
};

#pragma pack(pop)

// Peers exchange these structures byte for byte, so a failed check means a changed wire format.
// Put the layout right instead of adjusting the number.
static_assert(sizeof(TW_VERSION) == 42);
static_assert(sizeof(TW_IDENTITY) == 156);
static_assert(offsetof(TW_IDENTITY, ProductName) == 122);
static_assert(sizeof(TW_FIX32) == 4);
static_assert(sizeof(TW_FRAME) == 16);
static_assert(sizeof(TW_STATUS) == 4);
static_assert(sizeof(TW_USERINTERFACE) == 8);
static_assert(sizeof(TW_PENDINGXFERS) == 6);
static_assert(sizeof(TW_EVENT) == 6);
static_assert(sizeof(TW_IMAGEINFO) == 42);
static_assert(sizeof(TW_IMAGELAYOUT) == 28);
static_assert(sizeof(TW_CAPABILITY) == 8);
static_assert(sizeof(TW_ONEVALUE) == 6);
// Checked by offset because the list length varies and sizeof would include one list byte plus
// padding (16 here, 8 for TW_ARRAY).
static_assert(offsetof(TW_ENUMERATION, ItemList) == 14);
static_assert(offsetof(TW_ARRAY, ItemList) == 6);
static_assert(sizeof(TW_SETUPMEMXFER) == 12);
static_assert(sizeof(TW_MEMORY) == 12);
static_assert(sizeof(TW_IMAGEMEMXFER) == 38);
static_assert(sizeof(TW_SETUPFILEXFER) == 260);
static_assert(sizeof(TW_RANGE) == 22);
static_assert(sizeof(TW_TWUNKIDENTITY) == 412);
static_assert(sizeof(TW_CUSTOMDSDATA) == 8);
static_assert(sizeof(TW_DEVICEEVENT) == 294);
static_assert(sizeof(TW_FILESYSTEM) == 1124);
static_assert(sizeof(TW_PASSTHRU) == 24);
static_assert(sizeof(TW_PALETTE8) == 1028);
static_assert(sizeof(TW_DECODEFUNCTION) == 32);
static_assert(sizeof(TW_CIECOLOR) == 326);
static_assert(offsetof(TW_CIECOLOR, StageLMN) == 142);
static_assert(offsetof(TW_CIECOLOR, Samples) == 322);
static_assert(sizeof(TW_INFO) == 12);
static_assert(sizeof(TW_EXTIMAGEINFO) == 16);

using DSMENTRYPROC = TW_UINT16 (*)(pTW_IDENTITY origin, pTW_IDENTITY destination, TW_UINT32 DG, TW_UINT16 DAT,
                                   TW_UINT16 MSG, TW_MEMREF data);
using DSENTRYPROC = TW_UINT16 (*)(pTW_IDENTITY origin, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF data);

// The DSM's entry point and memory functions. Never on the wire, only handed
// between the DSM and a program in one process, so its function pointers keep
// their native width.
struct TW_ENTRYPOINT
{
    // The size depends on the process because of the five pointers: 24 bytes in a 32-bit program,
    // 48 in a 64-bit one.
    TW_UINT32 Size;
    DSMENTRYPROC DSM_Entry;
    TW_HANDLE (*DSM_MemAllocate)(TW_UINT32 bytes);
    void (*DSM_MemFree)(TW_HANDLE memory);
    // Turns a 4-byte token into a native address. Pair each lock with DSM_MemUnlock and do not use
    // the address after that.
    TW_MEMREF (*DSM_MemLock)(TW_HANDLE memory);
    void (*DSM_MemUnlock)(TW_HANDLE memory);
};

// Data groups and data argument types.
constexpr TW_UINT32 DG_CONTROL = 0x0001;
constexpr TW_UINT32 DG_IMAGE = 0x0002;
// The DF_ flags share a word with the groups without touching their bits: an application with both
// groups and DF_APP2 has 0x20000003.
constexpr TW_UINT32 DF_DSM2 = 0x10000000;
constexpr TW_UINT32 DF_APP2 = 0x20000000;
constexpr TW_UINT32 DF_DS2 = 0x40000000;

// A DAT also serves as the TypeId of its triplet packet class, so two classes must not share one.
// Being 16 bits wide, it cannot meet the tunnel packets' ids, such as 0x0002FFFF.
constexpr TW_UINT16 DAT_NULL = 0x0000;
constexpr TW_UINT16 DAT_CAPABILITY = 0x0001;
constexpr TW_UINT16 DAT_EVENT = 0x0002;
constexpr TW_UINT16 DAT_IDENTITY = 0x0003;
constexpr TW_UINT16 DAT_PARENT = 0x0004;
constexpr TW_UINT16 DAT_PENDINGXFERS = 0x0005;
constexpr TW_UINT16 DAT_SETUPMEMXFER = 0x0006;
constexpr TW_UINT16 DAT_SETUPFILEXFER = 0x0007;
constexpr TW_UINT16 DAT_STATUS = 0x0008;
constexpr TW_UINT16 DAT_USERINTERFACE = 0x0009;
constexpr TW_UINT16 DAT_XFERGROUP = 0x000A;
constexpr TW_UINT16 DAT_TWUNKIDENTITY = 0x000B;
constexpr TW_UINT16 DAT_CUSTOMDSDATA = 0x000C;
constexpr TW_UINT16 DAT_DEVICEEVENT = 0x000D;
constexpr TW_UINT16 DAT_FILESYSTEM = 0x000E;
constexpr TW_UINT16 DAT_PASSTHRU = 0x000F;
constexpr TW_UINT16 DAT_ENTRYPOINT = 0x0403;
constexpr TW_UINT16 DAT_IMAGEINFO = 0x0101;
constexpr TW_UINT16 DAT_IMAGELAYOUT = 0x0102;
constexpr TW_UINT16 DAT_IMAGEMEMXFER = 0x0103;
constexpr TW_UINT16 DAT_IMAGENATIVEXFER = 0x0104;
constexpr TW_UINT16 DAT_IMAGEFILEXFER = 0x0105;
constexpr TW_UINT16 DAT_CIECOLOR = 0x0106;
constexpr TW_UINT16 DAT_PALETTE8 = 0x010A;
constexpr TW_UINT16 DAT_EXTIMAGEINFO = 0x010B;

// Messages.
constexpr TW_UINT16 MSG_NULL = 0x0000;
constexpr TW_UINT16 MSG_GET = 0x0001;
constexpr TW_UINT16 MSG_GETCURRENT = 0x0002;
constexpr TW_UINT16 MSG_GETDEFAULT = 0x0003;
constexpr TW_UINT16 MSG_GETFIRST = 0x0004;
constexpr TW_UINT16 MSG_GETNEXT = 0x0005;
constexpr TW_UINT16 MSG_SET = 0x0006;
constexpr TW_UINT16 MSG_RESET = 0x0007;
constexpr TW_UINT16 MSG_QUERYSUPPORT = 0x0008;
constexpr TW_UINT16 MSG_RESETALL = 0x0A01;
// This and the next three are notifications from a data source to the application, opposite to the
// direction of the other operations.
constexpr TW_UINT16 MSG_XFERREADY = 0x0101;
constexpr TW_UINT16 MSG_CLOSEDSREQ = 0x0102;
constexpr TW_UINT16 MSG_CLOSEDSOK = 0x0103;
constexpr TW_UINT16 MSG_DEVICEEVENT = 0x0104;
constexpr TW_UINT16 MSG_OPENDSM = 0x0301;
constexpr TW_UINT16 MSG_CLOSEDSM = 0x0302;
constexpr TW_UINT16 MSG_OPENDS = 0x0401;
constexpr TW_UINT16 MSG_CLOSEDS = 0x0402;
constexpr TW_UINT16 MSG_DISABLEDS = 0x0501;
constexpr TW_UINT16 MSG_ENABLEDS = 0x0502;
constexpr TW_UINT16 MSG_ENABLEDSUIONLY = 0x0503;
constexpr TW_UINT16 MSG_PROCESSEVENT = 0x0601;
constexpr TW_UINT16 MSG_ENDXFER = 0x0701;

// Return codes.
constexpr TW_UINT16 TWRC_SUCCESS = 0;
// Says only that the call failed; the reason is a TWCC_ code, fetched separately through
// DAT_STATUS.
constexpr TW_UINT16 TWRC_FAILURE = 1;
constexpr TW_UINT16 TWRC_CHECKSTATUS = 2;
constexpr TW_UINT16 TWRC_CANCEL = 3;
constexpr TW_UINT16 TWRC_DSEVENT = 4;
constexpr TW_UINT16 TWRC_NOTDSEVENT = 5;
// A completed image transfer ends with this code and not with TWRC_SUCCESS;
// TripletPacketImageTransfer::yieldsImage tests for it by default to decide whether an answer
// carries a page.
constexpr TW_UINT16 TWRC_XFERDONE = 6;
constexpr TW_UINT16 TWRC_ENDOFLIST = 7;

// Condition codes.
constexpr TW_UINT16 TWCC_SUCCESS = 0;
constexpr TW_UINT16 TWCC_BUMMER = 1;
constexpr TW_UINT16 TWCC_LOWMEMORY = 2;
constexpr TW_UINT16 TWCC_NODS = 3;
constexpr TW_UINT16 TWCC_MAXCONNECTIONS = 4;
constexpr TW_UINT16 TWCC_OPERATIONERROR = 5;
constexpr TW_UINT16 TWCC_BADCAP = 6;
// The numbers are fixed by TWAIN, so the jump from 6 to 9 must stay; renumbering would change the
// meaning for sources and applications.
constexpr TW_UINT16 TWCC_BADPROTOCOL = 9;
constexpr TW_UINT16 TWCC_BADVALUE = 10;
constexpr TW_UINT16 TWCC_SEQERROR = 11;
constexpr TW_UINT16 TWCC_BADDEST = 12;
constexpr TW_UINT16 TWCC_CAPUNSUPPORTED = 13;
constexpr TW_UINT16 TWCC_CAPBADOPERATION = 14;
constexpr TW_UINT16 TWCC_CAPSEQERROR = 15;
constexpr TW_UINT16 TWCC_DENIED = 16;
constexpr TW_UINT16 TWCC_FILEEXISTS = 17;
constexpr TW_UINT16 TWCC_FILENOTFOUND = 18;
constexpr TW_UINT16 TWCC_NOTEMPTY = 19;
constexpr TW_UINT16 TWCC_PAPERJAM = 20;
constexpr TW_UINT16 TWCC_PAPERDOUBLEFEED = 21;
constexpr TW_UINT16 TWCC_FILEWRITEERROR = 22;
constexpr TW_UINT16 TWCC_CHECKDEVICEONLINE = 23;
constexpr TW_UINT16 TWCC_INTERLOCK = 24;
constexpr TW_UINT16 TWCC_DAMAGEDCORNER = 25;
constexpr TW_UINT16 TWCC_FOCUSERROR = 26;
constexpr TW_UINT16 TWCC_DOCTOOLIGHT = 27;
constexpr TW_UINT16 TWCC_DOCTOODARK = 28;

// Capability containers and item types.
constexpr TW_UINT16 TWON_ARRAY = 3;
constexpr TW_UINT16 TWON_ENUMERATION = 4;
constexpr TW_UINT16 TWON_ONEVALUE = 5;
constexpr TW_UINT16 TWON_RANGE = 6;
// Used as a ConType in a request, it leaves the choice of container to the data source.
constexpr TW_UINT16 TWON_DONTCARE16 = 0xFFFF;
// The type sets the width of a list entry, from 1 byte for TWTY_INT8 to 16 for TWTY_FRAME, and so
// the length of a container.
constexpr TW_UINT16 TWTY_INT8 = 0x0000;
constexpr TW_UINT16 TWTY_INT16 = 0x0001;
constexpr TW_UINT16 TWTY_INT32 = 0x0002;
constexpr TW_UINT16 TWTY_UINT16 = 0x0004;
constexpr TW_UINT16 TWTY_UINT32 = 0x0005;
constexpr TW_UINT16 TWTY_BOOL = 0x0006;
constexpr TW_UINT16 TWTY_FIX32 = 0x0007;
constexpr TW_UINT16 TWTY_FRAME = 0x0008;
constexpr TW_UINT16 TWTY_STR255 = 0x000C;
constexpr TW_UINT16 TWTY_UNI512 = 0x000E;

// Capabilities.
constexpr TW_UINT16 CAP_XFERCOUNT = 0x0001;
constexpr TW_UINT16 ICAP_COMPRESSION = 0x0100;
constexpr TW_UINT16 ICAP_PIXELTYPE = 0x0101;
constexpr TW_UINT16 ICAP_UNITS = 0x0102;
constexpr TW_UINT16 ICAP_XFERMECH = 0x0103;
constexpr TW_UINT16 CAP_SUPPORTEDCAPS = 0x1005;
constexpr TW_UINT16 CAP_UICONTROLLABLE = 0x100E;
constexpr TW_UINT16 CAP_DEVICEONLINE = 0x100F;
constexpr TW_UINT16 ICAP_PLANARCHUNKY = 0x1110;
constexpr TW_UINT16 ICAP_PHYSICALWIDTH = 0x1111;
constexpr TW_UINT16 ICAP_PHYSICALHEIGHT = 0x1112;
constexpr TW_UINT16 ICAP_XRESOLUTION = 0x1118;
constexpr TW_UINT16 ICAP_YRESOLUTION = 0x1119;
constexpr TW_UINT16 ICAP_BITDEPTH = 0x112B;

// Capability values.
constexpr TW_UINT16 TWPT_BW = 0;
constexpr TW_UINT16 TWPT_GRAY = 1;
constexpr TW_UINT16 TWPT_RGB = 2;
// Each mechanism has its own transfer operation: DAT_IMAGENATIVEXFER, DAT_IMAGEFILEXFER and
// DAT_IMAGEMEMXFER, in this order.
constexpr TW_UINT16 TWSX_NATIVE = 0;
constexpr TW_UINT16 TWSX_FILE = 1;
constexpr TW_UINT16 TWSX_MEMORY = 2;
constexpr TW_UINT16 TWCP_NONE = 0;
constexpr TW_UINT16 TWFF_TIFF = 0;
constexpr TW_UINT16 TWFF_BMP = 2;
constexpr TW_UINT16 TWUN_INCHES = 0;
constexpr TW_UINT16 TWPC_CHUNKY = 0;
// Bits to be combined, unlike the MSG_ numbers: a capability that can be read and set answers
// 0x0003, and one with the five operations here 0x001F.
constexpr TW_UINT32 TWQC_GET = 0x0001;
constexpr TW_UINT32 TWQC_SET = 0x0002;
constexpr TW_UINT32 TWQC_GETDEFAULT = 0x0004;
constexpr TW_UINT32 TWQC_GETCURRENT = 0x0008;
constexpr TW_UINT32 TWQC_RESET = 0x0010;

// Memory transfer flags.
constexpr TW_UINT32 TWMF_APPOWNS = 0x0001;
// Marks TheMem as a handle to be locked rather than a pointer. Together with TWMF_APPOWNS, for
// memory that the application owns, Flags is 0x0005.
constexpr TW_UINT32 TWMF_HANDLE = 0x0004;

// Identity fields of this system.
constexpr TW_UINT16 TWLG_ENGLISH = 2;
constexpr TW_UINT16 TWCY_AUSTRIA = 43;
