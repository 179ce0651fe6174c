// The three image transfers through the whole road of a call: the data-source
// side wraps the request, the worker unwraps it, the data source hands over a
// page of the test scanner, the worker compresses it as its connection asks
// and packs it in parts, and the data-source side puts the parts together
// into the application's image handle, file or strip. What crosses compressed
// is also decoded with libtiff itself, never only with our own decoder.
#include "triplettesting.h"

#include "packet/tripletpacketimagefilexfer.h"
#include "packet/tripletpacketimagememxfer.h"
#include "packet/tripletpacketimagenativexfer.h"
#include "imaging/tiffmemoryfile.h"
#include "platform/bitmapinfo.h"
#include "support/pagesamples.h"
#include "support/compressedzeros.h"
#include "support/damagedstrips.h"
#include "support/processprobe.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <tiffio.h>
#include <unistd.h>

using namespace packettesting;
using namespace pagesamples;
using namespace triplettesting;
using quillmere::packet::BasePacket;
using quillmere::packet::IPacketCompression;
using quillmere::packet::TripletPacketImageFileXfer;
using quillmere::packet::TripletPacketImageSequencedTransfer;

namespace {

constexpr std::uint32_t TunnelId = 7;
constexpr std::uint32_t PacketNumber = 12;
// Payload offsets of an answer part: sequence info, compression type, DG, DAT, MSG, return code.
constexpr std::size_t PartIndexAt = 32;
constexpr std::size_t PartSizeAt = 40;
constexpr std::size_t CompressionAt = 48;
constexpr std::size_t SequencedDataAt = 60;

std::uint32_t fieldAt(const Bytes &wire, std::size_t offset)
{
    return quillmere::packet::readLittleEndian<std::uint32_t>(wire.data() + offset);
}

std::uint16_t compressionOf(const Bytes &wire)
{
    return quillmere::packet::readLittleEndian<std::uint16_t>(wire.data() + CompressionAt);
}

Bytes forwarded(Bytes wire)
{
    wire::setField(wire, wire::PacketNumberOffset, PacketNumber);
    return wire;
}

// What the worker's connection asks of a packet before it packs the answer.
using WorkerSetup = std::function<void(TripletPacket &)>;
using DataSource = std::function<void(void *structure)>;

WorkerSetup compressedAs(std::uint16_t type)
{
    return [type](TripletPacket &packet) { dynamic_cast<IPacketCompression &>(packet).setCompressionType(type); };
}

// The worker's side: every part of the answer, as the writer sends them; the
// packets are released as the writer releases them.
std::vector<Bytes> answerParts(TW_UINT16 DAT, const Bytes &request, const WorkerSetup &setup,
                               const DataSource &dataSource, TW_UINT16 returnCode)
{
    std::unique_ptr<TripletPacket> packet = tripletOf(DAT);
    receive(*packet, forwarded(request));
    packet->unwrap();
    setup(*packet);
    dataSource(packet->getTripletData());
    packet->wrapAnswer(returnCode);
    std::vector<Bytes> parts{packetBytes(*packet)};
    while (auto *sequence = dynamic_cast<TripletPacketImageSequencedTransfer *>(packet.get())) {
        if (!sequence->hasFurtherParts())
            break;
        packet = sequence->nextPart();
        setup(*packet);
        packet->wrapAnswer(returnCode);
        parts.push_back(packetBytes(*packet));
    }
    packet->releaseWorkerData();
    return parts;
}

// The data-source side: the answer of one or more parts into `target`.
TW_UINT16 restoreParts(
    TW_UINT16 DAT, const std::vector<Bytes> &parts, TW_MEMREF target, const WorkerSetup &setup = [](TripletPacket &) {})
{
    std::unique_ptr<TripletPacket> first = tripletOf(DAT);
    receive(*first, parts.front());
    setup(*first);
    const TW_UINT16 returnCode = first->restoreAnswer(target);
    for (std::size_t i = 1; i < parts.size(); ++i) {
        std::unique_ptr<TripletPacket> part = tripletOf(DAT);
        receive(*part, parts[i]);
        dynamic_cast<TripletPacketImageSequencedTransfer &>(*first).restoreSequencePart(*part, target);
    }
    return returnCode;
}

Bytes requestOf(TW_UINT16 DAT, TW_MEMREF application)
{
    std::unique_ptr<TripletPacket> request = tripletOf(DAT);
    request->wrapRequest(DG_IMAGE, DAT, MSG_GET, application, TunnelId);
    return packetBytes(*request);
}

// The image bytes that the parts carry, behind their fields.
Bytes imageBytes(const std::vector<Bytes> &parts, std::size_t prefix)
{
    Bytes bytes;
    for (const Bytes &part : parts)
        bytes.insert(bytes.end(), part.begin() + SequencedDataAt + prefix, part.end());
    return bytes;
}

struct Page
{
    int width;
    int height;
    TW_UINT16 pixelType;
    int number;
    int bitDepth = 0; // the pixel type's usual one

    PageImage image() const { return PageImage(width, height, 300, pixelType, number, bitDepth); }
};

// How libtiff reads the samples of a page of this depth.
int tiffSamplesOf(const PageImage &page)
{
    return page.bitsPerPixel() >= 24 ? page.bitsPerPixel() / 8 : 1;
}

// Every case of the tables below shows as its name.
struct NamedCase
{
    const char *name;
};

std::ostream &operator<<(std::ostream &out, const NamedCase &c)
{
    return out << c.name;
}

template <class Case>
std::string caseName(const ::testing::TestParamInfo<Case> &info)
{
    return info.param.name;
}

struct NativeCase : NamedCase
{
    Page page;
    std::uint16_t compression;
    std::size_t parts;
    std::uint16_t tiffCompression; // what libtiff reads in what crossed compressed
};

class NativeTransfer : public ::testing::TestWithParam<NativeCase>
{};

// Lossless pages arrive byte for byte as the scanner made them, JPEG pages
// with their size and depth and close to the original.
TEST_P(NativeTransfer, BringsTheScannersPageToTheApplication)
{
    const NativeCase &c = GetParam();
    const SIZE_T blocksBefore = zqnGlobalBlockCount();
    const PageImage page = c.page.image();
    const HGLOBAL scanned = page.nativeImage();
    const Bytes original = blockBytes(scanned);
    TW_UINT32 applicationImage = 0;

    const std::vector<Bytes> parts = answerParts(
        DAT_IMAGENATIVEXFER, requestOf(DAT_IMAGENATIVEXFER, &applicationImage), compressedAs(c.compression),
        [&](void *slot) { *static_cast<TW_UINT32 *>(slot) = blockWith(GHND, original); }, TWRC_XFERDONE);
    GlobalFree(scanned);
    ASSERT_EQ(parts.size(), c.parts);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        EXPECT_EQ(fieldAt(parts[i], PartIndexAt), i + 1);
        EXPECT_EQ(compressionOf(parts[i]), c.compression);
        if (c.compression != 0) {
            EXPECT_EQ(fieldAt(parts[i], SequencedDataAt), original.size()) << "the uncompressed size before every part";
        }
    }

    EXPECT_EQ(restoreParts(DAT_IMAGENATIVEXFER, parts, &applicationImage), TWRC_XFERDONE);
    ASSERT_NE(applicationImage, 0u);
    const Bytes arrived = blockBytes(applicationImage);
    const bool jpeg = c.compression != 0 && page.bitsPerPixel() >= 24;
    if (!jpeg) {
        EXPECT_EQ(arrived, original);
    } else {
        ASSERT_EQ(arrived.size(), original.size());
        EXPECT_EQ(Bytes(arrived.begin(), arrived.begin() + 40), Bytes(original.begin(), original.begin() + 40));
        EXPECT_GT(psnr(samplesOf(page), samplesOfBitmap(arrived)), 30.0);
    }
    if (c.compression != 0) {
        const LibtiffPage decoded = readWithLibtiff(imageBytes(parts, 4), tiffSamplesOf(page));
        EXPECT_EQ(decoded.compression, c.tiffCompression);
        if (jpeg)
            EXPECT_GT(psnr(samplesOf(page), decoded.samples), 30.0);
        else
            EXPECT_EQ(decoded.samples, samplesOf(page));
    }
    GlobalFree(applicationImage);
    EXPECT_EQ(zqnGlobalBlockCount(), blocksBefore);
}

INSTANTIATE_TEST_SUITE_P(
    PagesOfEveryDepth, NativeTransfer,
    ::testing::Values(NativeCase{"bw", {637, 421, TWPT_BW, 1}, 0, 1, 0},
                      NativeCase{"bw_g4", {637, 421, TWPT_BW, 2}, 2, 1, COMPRESSION_CCITTFAX4},
                      NativeCase{"gray", {500, 300, TWPT_GRAY, 1}, 0, 1, 0},
                      NativeCase{"gray_lzw", {500, 300, TWPT_GRAY, 2}, 1, 1, COMPRESSION_LZW},
                      NativeCase{"rgb", {333, 250, TWPT_RGB, 1}, 0, 1, 0},
                      NativeCase{"rgb_jpeg", {333, 250, TWPT_RGB, 2}, 2, 1, COMPRESSION_JPEG},
                      NativeCase{"gray4", {301, 77, TWPT_GRAY, 1, 4}, 0, 1, 0},
                      NativeCase{"gray4_lzw", {301, 77, TWPT_GRAY, 2, 4}, 2, 1, COMPRESSION_LZW},
                      NativeCase{"rgba", {333, 250, TWPT_RGB, 1, 32}, 0, 1, 0},
                      // Four samples of 8 bits, alpha among them: JPEG as the rules say.
                      NativeCase{"rgba_jpeg", {333, 250, TWPT_RGB, 2, 32}, 2, 1, COMPRESSION_JPEG},
                      // 40 + 3072 x 853 bytes: 2.5 MiB in three parts.
                      NativeCase{"rgb_in_three_parts", {1024, 853, TWPT_RGB, 1}, 0, 3, 0},
                      NativeCase{"gray_lzw_second_page", {1200, 1000, TWPT_GRAY, 3}, 2, 1, COMPRESSION_LZW}),
    caseName<NativeCase>);

// An 8-bit grey bitmap of noise, which LZW cannot shrink: compressed, it
// still needs several parts.
Bytes noiseBitmap(std::int32_t width, std::int32_t height)
{
    BITMAPINFOHEADER header{40, width, height, 1, 8, BI_RGB, 0, 11811, 11811, 256, 0};
    const std::size_t stride = (width + 3) / 4 * 4;
    header.biSizeImage = static_cast<std::uint32_t>(stride * height);
    Bytes bitmap = rawBytes(header);
    for (int level = 0; level < 256; ++level)
        bitmap = bitmap + Bytes{std::uint8_t(level), std::uint8_t(level), std::uint8_t(level), 0};
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < stride * height; ++i) {
        state = state * 1664525u + 1013904223u;
        bitmap.push_back(static_cast<std::uint8_t>(state >> 24));
    }
    return bitmap;
}

// A 2.5 MiB page: three parts; each refusal below leaves the application's handle as it was.
struct Crossing
{
    Bytes original = noiseBitmap(1024, 2559);
    std::vector<Bytes> parts;
    TW_UINT32 applicationImage = 0;

    explicit Crossing(std::uint16_t compression)
    {
        parts = answerParts(
            DAT_IMAGENATIVEXFER, requestOf(DAT_IMAGENATIVEXFER, &applicationImage), compressedAs(compression),
            [&](void *slot) { *static_cast<TW_UINT32 *>(slot) = blockWith(GHND, original); }, TWRC_XFERDONE);
    }
};

TEST(ImageParts, ACompressedPageOfSeveralPartsCarriesItsSizeInEach)
{
    const SIZE_T blocksBefore = zqnGlobalBlockCount();
    Crossing crossing(2);
    ASSERT_GT(crossing.parts.size(), 2u);
    for (const Bytes &part : crossing.parts) {
        EXPECT_EQ(compressionOf(part), 2);
        EXPECT_EQ(fieldAt(part, SequencedDataAt), crossing.original.size());
    }
    EXPECT_EQ(restoreParts(DAT_IMAGENATIVEXFER, crossing.parts, &crossing.applicationImage), TWRC_XFERDONE);
    EXPECT_EQ(blockBytes(crossing.applicationImage), crossing.original);
    GlobalFree(crossing.applicationImage);
    EXPECT_EQ(zqnGlobalBlockCount(), blocksBefore);
}

// An uncompressed page of several parts goes to the application in the block
// that its first part made and the later parts filled, not in a copy made once
// the last part has come. Handles are handed out in rising order, so a block
// made and freed at once marks each moment.
TEST(ImageParts, AnUncompressedPageGoesToTheApplicationInTheBlockItWasPutTogetherIn)
{
    const SIZE_T blocksBefore = zqnGlobalBlockCount();
    const auto mark = [] {
        const HGLOBAL marker = GlobalAlloc(GMEM_FIXED, 1);
        GlobalFree(marker);
        return marker;
    };
    Crossing crossing(0);
    ASSERT_EQ(crossing.parts.size(), 3u);
    std::unique_ptr<TripletPacket> first = tripletOf(DAT_IMAGENATIVEXFER);
    receive(*first, crossing.parts[0]);
    const HGLOBAL beforeFirstPart = mark();
    ASSERT_EQ(first->restoreAnswer(&crossing.applicationImage), TWRC_XFERDONE);
    const HGLOBAL afterFirstPart = mark();
    for (std::size_t i = 1; i < crossing.parts.size(); ++i) {
        std::unique_ptr<TripletPacket> part = tripletOf(DAT_IMAGENATIVEXFER);
        receive(*part, crossing.parts[i]);
        dynamic_cast<TripletPacketImageSequencedTransfer &>(*first).restoreSequencePart(*part,
                                                                                        &crossing.applicationImage);
    }
    EXPECT_GT(crossing.applicationImage, beforeFirstPart);
    EXPECT_LT(crossing.applicationImage, afterFirstPart);
    EXPECT_EQ(blockBytes(crossing.applicationImage), crossing.original);
    GlobalFree(crossing.applicationImage);
    first.reset();
    EXPECT_EQ(zqnGlobalBlockCount(), blocksBefore);
}

// The sequence info of each part: 1 MiB, 1 MiB and the rest of 2.5 MiB.
TEST(ImageParts, APageAboveOneMebibyteCrossesInPartsOfOneMebibyte)
{
    Crossing crossing(0);
    ASSERT_EQ(crossing.parts.size(), 3u);
    const std::uint32_t total = static_cast<std::uint32_t>(crossing.original.size());
    for (std::uint32_t i = 0; i < 3; ++i) {
        const Bytes &part = crossing.parts[i];
        const std::uint32_t size = i < 2 ? 1u << 20 : total - (2u << 20);
        EXPECT_EQ(Bytes(part.begin() + 32, part.begin() + 48), u32(i + 1) + u32(3) + u32(size) + u32(total));
        EXPECT_EQ(part.size(), SequencedDataAt + size);
    }
}

Bytes withField(Bytes wire, std::size_t offset, std::uint32_t value)
{
    wire::setField(wire, offset, value);
    return wire;
}

// A part whose length field and part size claim `extra` bytes more.
Bytes grown(const Bytes &wire, std::size_t extra)
{
    Bytes longer = wire + Bytes(extra, 0xEE);
    wire::setField(longer, wire::LengthOffset, static_cast<std::uint32_t>(longer.size()));
    return withField(longer, PartSizeAt, fieldAt(wire, PartSizeAt) + static_cast<std::uint32_t>(extra));
}

TEST(ImageParts, RefusesPartsThatDoNotBelongWhereTheyCome)
{
    const SIZE_T blocksBefore = zqnGlobalBlockCount();
    struct Refusal
    {
        const char *name;
        std::function<std::vector<Bytes>(const std::vector<Bytes> &)> change;
    };
    const std::vector<Refusal> refusals = {
        {"an index beyond the count",
         [](auto p) {
             return std::vector<Bytes>{p[0], withField(p[1], PartIndexAt, 4)};
         }},
        {"parts out of order",
         [](auto p) {
             return std::vector<Bytes>{p[0], p[2], p[1]};
         }},
        {"a part ending beyond the total",
         [](auto p) {
             return std::vector<Bytes>{p[0], p[1], grown(p[2], 8)};
         }},
        {"a part of another transfer",
         [](auto p) {
             return std::vector<Bytes>{p[0], withField(p[1], wire::PacketNumberOffset, PacketNumber + 1)};
         }},
        {"a part announcing more than it carries",
         [](auto p) {
             return std::vector<Bytes>{p[0], withField(p[1], PartSizeAt, (1u << 20) + 1)};
         }},
        {"a first part of a later index", [](auto p) { return std::vector<Bytes>{withField(p[0], PartIndexAt, 2)}; }},
    };
    for (const std::uint16_t compression : {0, 2}) {
        Crossing crossing(compression);
        for (const Refusal &refusal : refusals) {
            SCOPED_TRACE(refusal.name);
            TW_UINT32 applicationImage = 0x4321;
            EXPECT_THROW(restoreParts(DAT_IMAGENATIVEXFER, refusal.change(crossing.parts), &applicationImage),
                         BasePacket::PacketException);
            EXPECT_EQ(applicationImage, 0x4321u);
        }
    }
    EXPECT_EQ(zqnGlobalBlockCount(), blocksBefore);
}

// A page that cannot be compressed (here a depth without a codec) travels as
// it is and says so, never as an empty compressed page.
TEST(ImageCompression, APageThatCannotBeCompressedTravelsUncompressed)
{
    const SIZE_T blocksBefore = zqnGlobalBlockCount();
    BITMAPINFOHEADER header{40, 4, 2, 1, 16, BI_RGB, 16, 0, 0, 0, 0};
    const Bytes bitmap = rawBytes(header) + Bytes(16, 0x5A);
    TW_UINT32 applicationImage = 0;
    const std::vector<Bytes> parts = answerParts(
        DAT_IMAGENATIVEXFER, requestOf(DAT_IMAGENATIVEXFER, &applicationImage), compressedAs(2),
        [&](void *slot) { *static_cast<TW_UINT32 *>(slot) = blockWith(GHND, bitmap); }, TWRC_XFERDONE);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(compressionOf(parts[0]), 0);
    restoreParts(DAT_IMAGENATIVEXFER, parts, &applicationImage);
    EXPECT_EQ(blockBytes(applicationImage), bitmap);
    GlobalFree(applicationImage);
    EXPECT_EQ(zqnGlobalBlockCount(), blocksBefore);
}

// A cancelled transfer brings nothing: the application's handle stays, and
// nothing the data source left behind is compressed.
TEST(ImageCompression, ACancelledTransferLeavesTheApplicationsImageAlone)
{
    const SIZE_T blocksBefore = zqnGlobalBlockCount();
    TW_UINT32 applicationImage = 0x1234;
    const std::vector<Bytes> parts = answerParts(
        DAT_IMAGENATIVEXFER, requestOf(DAT_IMAGENATIVEXFER, &applicationImage), compressedAs(1), [](void *) {},
        TWRC_CANCEL);
    EXPECT_EQ(compressionOf(parts[0]), 0);
    EXPECT_EQ(restoreParts(DAT_IMAGENATIVEXFER, parts, &applicationImage), TWRC_CANCEL);
    EXPECT_EQ(applicationImage, 0x1234u);
    EXPECT_EQ(zqnGlobalBlockCount(), blocksBefore);
}

// The file of a page as a BMP file: the 14-byte file header, then the bitmap.
Bytes bmpFile(const Bytes &bitmap, std::size_t colours)
{
    const std::uint32_t pixels = 14 + 40 + static_cast<std::uint32_t>(colours) * 4;
    return hex("42 4d") + u32(static_cast<std::uint32_t>(14 + bitmap.size())) + u32(0) + u32(pixels) + bitmap;
}

Bytes fileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    return Bytes(bytes.begin(), bytes.end());
}

void writeFile(const QString &path, const Bytes &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char *>(bytes.data()), static_cast<qint64>(bytes.size()));
}

struct FileCase : NamedCase
{
    Page page;
    std::uint16_t format;
    std::uint16_t compression;
    std::uint16_t announced; // the compression type that every part announces
    std::size_t parts;
};

class FileTransfer : public ::testing::TestWithParam<FileCase>
{};

// The worker reads its own transfer file, the application's file gets the same
// bytes; the worker's file is removed once the packet of the last part has
// gone, and not before.
TEST_P(FileTransfer, WritesTheScannersFileForTheApplication)
{
    const FileCase &c = GetParam();
    QTemporaryDir folder;
    const QString workerFile = folder.filePath("IMG1.tmp");
    const QString applicationFile = folder.filePath("page.bmp");
    const PageImage page = c.page.image();
    const HGLOBAL scanned = page.nativeImage();
    const Bytes original = bmpFile(blockBytes(scanned), page.bitsPerPixel() == 24 ? 0 : 1u << page.bitsPerPixel());
    GlobalFree(scanned);
    writeFile(workerFile, original);

    // The worker sets its files on every packet before it packs a part.
    const auto setup = [&](TripletPacket &packet) {
        auto &file = dynamic_cast<TripletPacketImageFileXfer &>(packet);
        file.setCompressionType(c.compression);
        file.setFileFormat(c.format);
        file.setTransferFileNames(workerFile.toStdString(), "/default/twain.bmp");
        EXPECT_TRUE(QFile::exists(workerFile)) << "removed before its page was sent";
    };
    const std::vector<Bytes> parts = answerParts(
        DAT_IMAGEFILEXFER, requestOf(DAT_IMAGEFILEXFER, nullptr), setup, [](void *) {}, TWRC_XFERDONE);
    EXPECT_FALSE(QFile::exists(workerFile));

    ASSERT_EQ(parts.size(), c.parts);
    for (const Bytes &part : parts)
        EXPECT_EQ(compressionOf(part), c.announced);
    EXPECT_EQ(restoreParts(DAT_IMAGEFILEXFER, parts, nullptr,
                           [&](TripletPacket &first) {
                               dynamic_cast<TripletPacketImageFileXfer &>(first).setTransferFileNames(
                                   applicationFile.toStdString(), "");
                           }),
              TWRC_XFERDONE);
    EXPECT_EQ(fileBytes(applicationFile), original);
}

INSTANTIATE_TEST_SUITE_P(
    BmpAndOtherFiles, FileTransfer,
    ::testing::Values(FileCase{"bw_bmp", {800, 600, TWPT_BW, 1}, TWFF_BMP, 0, 0, 1},
                      FileCase{"bw_bmp_compressed", {800, 600, TWPT_BW, 1}, TWFF_BMP, 2, 2, 1},
                      FileCase{"gray_bmp_compressed", {640, 480, TWPT_GRAY, 2}, TWFF_BMP, 1, 1, 1},
                      FileCase{"gray_bmp_in_three_parts", {1600, 1400, TWPT_GRAY, 1}, TWFF_BMP, 0, 0, 3},
                      // Only BMP files are compressed; any other crosses as it is.
                      FileCase{"tiff_format_uncompressed", {1600, 1400, TWPT_GRAY, 1}, TWFF_TIFF, 2, 0, 3}),
    caseName<FileCase>);

// The data source's default file, used when the worker has none of its own, is never removed.
TEST(FileTransferFiles, TheDataSourcesDefaultFileStays)
{
    QTemporaryDir folder;
    const QString defaultFile = folder.filePath("twain.tif");
    writeFile(defaultFile, hex("49 49 2a 00  08 00 00 00"));
    std::unique_ptr<TripletPacket> packet = tripletOf(DAT_IMAGEFILEXFER);
    receive(*packet, forwarded(requestOf(DAT_IMAGEFILEXFER, nullptr)));
    packet->unwrap();
    dynamic_cast<TripletPacketImageFileXfer &>(*packet).setTransferFileNames("", defaultFile.toStdString());
    packet->wrapAnswer(TWRC_XFERDONE);
    const Bytes wire = packetBytes(*packet);
    packet.reset();
    EXPECT_TRUE(QFile::exists(defaultFile));
    EXPECT_EQ(Bytes(wire.begin() + SequencedDataAt, wire.end()), hex("49 49 2a 00  08 00 00 00"));
}

// How a file of S bytes is cut: a single part announces no size, {1, 1, 0, 0},
// also at exactly 1 MiB, and carries all S bytes; an exact multiple of 1 MiB
// ends in an empty part.
TEST(ImageParts, AreCutAtEveryMebibyte)
{
    constexpr std::uint32_t MiB = 1u << 20;
    struct Cut
    {
        std::uint32_t size;
        std::vector<Bytes> sequence; // the 16 bytes of each part
    };
    const std::vector<Cut> cuts = {
        {0, {u32(1) + u32(1) + u32(0) + u32(0)}},
        {MiB - 1, {u32(1) + u32(1) + u32(0) + u32(0)}},
        {MiB, {u32(1) + u32(1) + u32(0) + u32(0)}},
        {MiB + 1, {u32(1) + u32(2) + u32(MiB) + u32(MiB + 1), u32(2) + u32(2) + u32(1) + u32(MiB + 1)}},
        {2 * MiB,
         {u32(1) + u32(3) + u32(MiB) + u32(2 * MiB), u32(2) + u32(3) + u32(MiB) + u32(2 * MiB),
          u32(3) + u32(3) + u32(0) + u32(2 * MiB)}},
    };
    QTemporaryDir folder;
    for (const Cut &cut : cuts) {
        SCOPED_TRACE(cut.size);
        const QString name = folder.filePath("IMG.tmp");
        Bytes contents(cut.size);
        for (std::size_t i = 0; i < contents.size(); ++i)
            contents[i] = static_cast<std::uint8_t>(i * 7);
        writeFile(name, contents);
        const std::vector<Bytes> parts = answerParts(
            DAT_IMAGEFILEXFER, requestOf(DAT_IMAGEFILEXFER, nullptr),
            [&](TripletPacket &packet) {
                dynamic_cast<TripletPacketImageFileXfer &>(packet).setTransferFileNames(name.toStdString(), "");
            },
            [](void *) {}, TWRC_XFERDONE);
        ASSERT_EQ(parts.size(), cut.sequence.size());
        for (std::size_t i = 0; i < parts.size(); ++i)
            EXPECT_EQ(Bytes(parts[i].begin() + 32, parts[i].begin() + 48), cut.sequence[i]);
        const QString arrived = folder.filePath("page.tif");
        restoreParts(DAT_IMAGEFILEXFER, parts, nullptr, [&](TripletPacket &first) {
            dynamic_cast<TripletPacketImageFileXfer &>(first).setTransferFileNames(arrived.toStdString(), "");
        });
        EXPECT_EQ(fileBytes(arrived), contents);
    }
}

struct MemoryCase : NamedCase
{
    std::uint16_t compression;
    std::uint32_t length; // the application's strip
    std::uint32_t written; // what the data source claims
};

class MemoryTransfer : public ::testing::TestWithParam<MemoryCase>
{};

// Strips cross whole: BytesWritten (4), with compression the compressed size
// (4), the structure (38), the strip. A data source that claims more than the
// strip holds gets no more of it sent or restored.
TEST_P(MemoryTransfer, CarriesOneStripIntoTheApplicationsBlock)
{
    const MemoryCase &c = GetParam();
    const SIZE_T blocksBefore = zqnGlobalBlockCount();
    const PageImage page(c.length / 3, 4, 300, TWPT_RGB, 1);
    Bytes rows;
    for (int y = 0; y < 4; ++y)
        rows = rows + page.row(y);
    rows.resize(c.length);
    TW_IMAGEMEMXFER application{};
    application.Memory = {TWMF_APPOWNS | TWMF_HANDLE, c.length, GlobalAlloc(GPTR, c.length)};
    const TW_UINT32 applicationStrip = application.Memory.TheMem;

    const Bytes request = requestOf(DAT_IMAGEMEMXFER, &application);
    EXPECT_EQ(Bytes(request.begin() + 42, request.end()), rawBytes(application));
    TW_UINT32 workerStrip = 0;
    const std::vector<Bytes> parts = answerParts(
        DAT_IMAGEMEMXFER, request, compressedAs(c.compression),
        [&](void *structure) {
            auto &strip = *static_cast<TW_IMAGEMEMXFER *>(structure);
            EXPECT_EQ(GlobalSize(strip.Memory.TheMem), c.length);
            workerStrip = strip.Memory.TheMem;
            std::memcpy(GlobalLock(strip.Memory.TheMem), rows.data(), rows.size());
            GlobalUnlock(strip.Memory.TheMem);
            strip.Rows = 4;
            strip.BytesWritten = c.written;
        },
        TWRC_SUCCESS);
    ASSERT_EQ(parts.size(), 1u);
    const Bytes &answer = parts[0];
    const std::size_t dataAt = 32 + 2 + 8 + 2;
    EXPECT_EQ(quillmere::packet::readLittleEndian<std::uint16_t>(answer.data() + 32), c.compression);
    EXPECT_EQ(fieldAt(answer, dataAt), c.length);
    const std::size_t stripAt = dataAt + (c.compression != 0 ? 8 : 4) + 38;
    if (c.compression == 0)
        EXPECT_EQ(Bytes(answer.begin() + stripAt, answer.end()), rows);
    else
        EXPECT_EQ(fieldAt(answer, dataAt + 4), answer.size() - stripAt);
    TW_IMAGEMEMXFER sent{};
    std::memcpy(&sent, answer.data() + stripAt - 38, sizeof sent);
    EXPECT_EQ(+sent.Memory.TheMem, workerStrip);

    EXPECT_EQ(restoreParts(DAT_IMAGEMEMXFER, parts, &application), TWRC_SUCCESS);
    EXPECT_EQ(+application.BytesWritten, c.length);
    EXPECT_EQ(+application.Rows, 4u);
    EXPECT_EQ(+application.Memory.TheMem, applicationStrip);
    EXPECT_EQ(blockBytes(applicationStrip), rows);
    GlobalFree(applicationStrip);
    EXPECT_EQ(zqnGlobalBlockCount(), blocksBefore);
}

INSTANTIATE_TEST_SUITE_P(Strips, MemoryTransfer,
                         ::testing::Values(MemoryCase{"plain", 0, 3000, 3000}, MemoryCase{"zlib", 2, 3000, 3000},
                                           MemoryCase{"plain_claiming_more_than_the_strip", 0, 3000, 5000},
                                           MemoryCase{"zlib_claiming_more_than_the_strip", 1, 3000, 0x7FFFFFFF}),
                         caseName<MemoryCase>);

// A strip longer than the application's block, as it came or once
// decompressed, is refused before it is written: cut to the block, it would
// pass for the whole strip.
TEST(MemoryTransferRefusals, AStripLargerThanTheApplicationsBlock)
{
    const SIZE_T blocksBefore = zqnGlobalBlockCount();
    const std::pair<std::uint16_t, std::wstring> refusals[] = {
        {0, L"a strip of 4000 bytes does not fit the application's block of 1000 bytes!"},
        {2, L"the decompressed datasize while memory xfer does not fit the uncompressed data size!"}};
    for (const auto &[compression, refusal] : refusals) {
        SCOPED_TRACE(compression);
        TW_IMAGEMEMXFER large{};
        large.Memory = {TWMF_APPOWNS | TWMF_HANDLE, 4000, GlobalAlloc(GPTR, 4000)};
        const std::vector<Bytes> parts = answerParts(
            DAT_IMAGEMEMXFER, requestOf(DAT_IMAGEMEMXFER, &large), compressedAs(compression),
            [&](void *structure) { static_cast<TW_IMAGEMEMXFER *>(structure)->BytesWritten = 4000; }, TWRC_XFERDONE);
        GlobalFree(large.Memory.TheMem);

        TW_IMAGEMEMXFER small{};
        small.Memory = {TWMF_APPOWNS | TWMF_HANDLE, 1000, GlobalAlloc(GPTR, 1000)};
        const TW_IMAGEMEMXFER before = small;
        expectThrow<BasePacket::PacketException>([&] { restoreParts(DAT_IMAGEMEMXFER, parts, &small); },
                                                 L"PacketException", refusal);
        EXPECT_EQ(rawBytes(small), rawBytes(before));
        EXPECT_EQ(blockBytes(small.Memory.TheMem), Bytes(1000));
        GlobalFree(small.Memory.TheMem);
    }
    EXPECT_EQ(zqnGlobalBlockCount(), blocksBefore);
}

// A single part announces no size, {1, 1, 0, 0}; what workers sent before,
// the bytes that it carries, is read as well; a size that it does not carry
// is refused.
TEST(ImageParts, ASinglePartIsReadWhetherItAnnouncesItsSizeOrNot)
{
    const SIZE_T blocksBefore = zqnGlobalBlockCount();
    const PageImage page(40, 30, 300, TWPT_GRAY, 1);
    const HGLOBAL scanned = page.nativeImage();
    const Bytes original = blockBytes(scanned);
    GlobalFree(scanned);
    TW_UINT32 applicationImage = 0;
    const std::vector<Bytes> parts = answerParts(
        DAT_IMAGENATIVEXFER, requestOf(DAT_IMAGENATIVEXFER, &applicationImage), compressedAs(0),
        [&](void *slot) { *static_cast<TW_UINT32 *>(slot) = blockWith(GHND, original); }, TWRC_XFERDONE);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(Bytes(parts[0].begin() + 32, parts[0].begin() + 48), u32(1) + u32(1) + u32(0) + u32(0));

    const auto size = static_cast<std::uint32_t>(original.size());
    for (const std::uint32_t announced : {0u, size}) {
        SCOPED_TRACE(announced);
        EXPECT_EQ(restoreParts(DAT_IMAGENATIVEXFER, {withField(parts[0], PartSizeAt, announced)}, &applicationImage),
                  TWRC_XFERDONE);
        EXPECT_EQ(blockBytes(applicationImage), original);
        GlobalFree(applicationImage);
    }
    applicationImage = 0x4321;
    EXPECT_THROW(restoreParts(DAT_IMAGENATIVEXFER, {withField(parts[0], PartSizeAt, size - 1)}, &applicationImage),
                 BasePacket::PacketException);
    EXPECT_EQ(applicationImage, 0x4321u);
    EXPECT_EQ(zqnGlobalBlockCount(), blocksBefore);
}

// A small grey page (17 x 13, 1,324 bytes), compressed in one part as the
// worker sends it; its uncompressed size stands in front of the TIFF file.
struct SmallCompressedPage
{
    Bytes original;
    Bytes part;

    SmallCompressedPage()
    {
        const HGLOBAL scanned = PageImage(17, 13, 300, TWPT_GRAY, 1).nativeImage();
        original = blockBytes(scanned);
        GlobalFree(scanned);
        TW_UINT32 slot = 0;
        part = answerParts(
                   DAT_IMAGENATIVEXFER, requestOf(DAT_IMAGENATIVEXFER, &slot), compressedAs(2),
                   [&](void *data) { *static_cast<TW_UINT32 *>(data) = blockWith(GHND, original); }, TWRC_XFERDONE)
                   .front();
        EXPECT_EQ(compressionOf(part), 2);
    }

    std::uint32_t size() const { return static_cast<std::uint32_t>(original.size()); }
    // The part with another uncompressed size in front of its TIFF file.
    Bytes announcing(std::uint32_t size) const { return withField(part, SequencedDataAt, size); }
    // The part with the bytes of its TIFF file's strips spoilt: its tags
    // still say what it decodes to, its pixels cannot be read.
    Bytes withSpoiltStrips() const
    {
        Bytes spoilt = part;
        const std::size_t tiffAt = SequencedDataAt + 4;
        const auto file = quillmere::imaging::TiffMemoryFile::reading(part.data() + tiffAt, part.size() - tiffAt);
        std::uint64_t *offsets = nullptr;
        std::uint64_t *counts = nullptr;
        EXPECT_NE(file.tiff(), nullptr);
        if (file.tiff() == nullptr || !TIFFGetField(file.tiff(), TIFFTAG_STRIPOFFSETS, &offsets)
            || !TIFFGetField(file.tiff(), TIFFTAG_STRIPBYTECOUNTS, &counts))
            return spoilt;
        for (std::uint32_t strip = 0; strip < TIFFNumberOfStrips(file.tiff()); ++strip)
            std::fill_n(spoilt.begin() + static_cast<std::ptrdiff_t>(tiffAt + offsets[strip]),
                        static_cast<std::ptrdiff_t>(counts[strip]), std::uint8_t{0xFF});
        return spoilt;
    }
};

long long residentKiB()
{
    return testing_support::ProcessProbe(getpid()).residentKiB();
}

// The uncompressed size in front of a compressed page is the peer's claim: a
// page that decodes to another size is refused with what the tags say, before
// a block of the claimed size is made (a 1 GiB claim costs nothing), and the
// application's handle stays as it was. A block a little larger than its
// bitmap (at most 16 bytes) is a page of that size.
TEST(NativeDecompression, RefusesAPageThatDoesNotDecodeToTheSizeItAnnounces)
{
    const SIZE_T blocksBefore = zqnGlobalBlockCount();
    const SmallCompressedPage page;
    const long long residentBefore = residentKiB();
    for (const std::uint32_t announced : {1u << 30, page.size() - 1, page.size() + 17, 0u}) {
        SCOPED_TRACE(announced);
        TW_UINT32 applicationImage = 0x4321;
        // Refused on what the tags say: a block of the claimed size is made only after.
        expectThrow<BasePacket::PacketException>(
            [&] { restoreParts(DAT_IMAGENATIVEXFER, {page.announcing(announced)}, &applicationImage); },
            L"PacketException",
            L"a page decoding to " + std::to_wstring(page.size()) + L" bytes was announced with "
                + std::to_wstring(announced) + L"!");
        EXPECT_EQ(applicationImage, 0x4321u);
    }
    EXPECT_LT(residentKiB() - residentBefore, 4 * 1024) << "KiB more resident than before";
    for (const std::uint32_t announced : {page.size(), page.size() + 16}) {
        SCOPED_TRACE(announced);
        TW_UINT32 applicationImage = 0;
        EXPECT_EQ(restoreParts(DAT_IMAGENATIVEXFER, {page.announcing(announced)}, &applicationImage), TWRC_XFERDONE);
        EXPECT_EQ(GlobalSize(applicationImage), announced);
        GlobalFree(applicationImage);
    }
    EXPECT_EQ(zqnGlobalBlockCount(), blocksBefore);
}

// A page announced a little larger than it decodes to ends in zeros, whatever
// the memory of its block held before: the block is not made zeroed.
TEST(NativeDecompression, APageAnnouncedALittleLargerEndsInZeros)
{
    const SmallCompressedPage page;
    const std::uint32_t announced = page.size() + 16;
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Memory of the block's size, written and given back, which the next
        // block of that size is likely to be made of.
        for (HGLOBAL &used : std::vector<HGLOBAL>(8)) {
            used = GlobalAlloc(GMEM_FIXED, announced);
            std::memset(GlobalLock(used), 0xA5, announced);
            GlobalUnlock(used);
            GlobalFree(used);
        }
        TW_UINT32 applicationImage = 0;
        ASSERT_EQ(restoreParts(DAT_IMAGENATIVEXFER, {page.announcing(announced)}, &applicationImage),
                  TWRC_XFERDONE);
        const Bytes arrived = blockBytes(applicationImage);
        GlobalFree(applicationImage);
        EXPECT_EQ(Bytes(arrived.begin(), arrived.begin() + page.size()), page.original);
        EXPECT_EQ(Bytes(arrived.begin() + page.size(), arrived.end()), Bytes(16, 0));
    }
}

// A page whose tags are right but whose pixels cannot be decoded fails, and
// the block made for it is freed again; the application's handle stays.
TEST(NativeDecompression, AFailedDecodeFreesTheBlockItWasDecodingInto)
{
    const SmallCompressedPage page;
    const SIZE_T blocksBefore = zqnGlobalBlockCount();
    TW_UINT32 applicationImage = 0x4321;
    expectThrow<BasePacket::PacketException>(
        [&] { restoreParts(DAT_IMAGENATIVEXFER, {page.withSpoiltStrips()}, &applicationImage); }, L"PacketException",
        L"the compressed page could not be decoded!");
    EXPECT_EQ(applicationImage, 0x4321u);
    EXPECT_EQ(zqnGlobalBlockCount(), blocksBefore);
}

// The answer with its TIFF file, which starts at `tiffAt`, damaged.
Bytes withTiffDamaged(const Bytes &answer, std::size_t tiffAt, Bytes (*damage)(const Bytes &))
{
    return Bytes(answer.begin(), answer.begin() + static_cast<std::ptrdiff_t>(tiffAt))
           + damage(Bytes(answer.begin() + static_cast<std::ptrdiff_t>(tiffAt), answer.end()));
}

// A compressed page whose strips were cut short or spoilt on the way, its tags
// intact, fails on both paths that decode it, whichever codec it went by: the
// application's image handle stays as it was and the block made for the page
// is freed again; the application's file is not written.
TEST(Decompression, RefusesAPageWhoseStripsWereCutShortOrSpoilt)
{
    const SIZE_T blocksBefore = zqnGlobalBlockCount();
    QTemporaryDir folder;
    const QString workerFile = folder.filePath("IMG1.tmp");
    const QString applicationFile = folder.filePath("page.bmp");
    const auto setup = [](const QString &name) {
        return [name](TripletPacket &packet) {
            auto &file = dynamic_cast<TripletPacketImageFileXfer &>(packet);
            file.setCompressionType(2);
            file.setFileFormat(TWFF_BMP);
            file.setTransferFileNames(name.toStdString(), "");
        };
    };
    for (const Page &kind : {Page{203, 97, TWPT_BW, 1}, Page{150, 90, TWPT_RGB, 1}, Page{150, 90, TWPT_GRAY, 1}}) {
        const PageImage page = kind.image();
        const HGLOBAL scanned = page.nativeImage();
        const Bytes bitmap = blockBytes(scanned);
        GlobalFree(scanned);
        TW_UINT32 slot = 0;
        const Bytes native =
            answerParts(
                DAT_IMAGENATIVEXFER, requestOf(DAT_IMAGENATIVEXFER, &slot), compressedAs(2),
                [&](void *data) { *static_cast<TW_UINT32 *>(data) = blockWith(GHND, bitmap); }, TWRC_XFERDONE)
                .front();
        writeFile(workerFile, bmpFile(bitmap, page.bitsPerPixel() == 24 ? 0 : 1u << page.bitsPerPixel()));
        const Bytes file = answerParts(
                               DAT_IMAGEFILEXFER, requestOf(DAT_IMAGEFILEXFER, nullptr), setup(workerFile),
                               [](void *) {}, TWRC_XFERDONE)
                               .front();
        ASSERT_EQ(compressionOf(native), 2);
        ASSERT_EQ(compressionOf(file), 2);
        for (const damagedstrips::Damage &damage : damagedstrips::Damages) {
            SCOPED_TRACE(std::to_string(page.bitsPerPixel()) + " bits, " + damage.name);
            TW_UINT32 applicationImage = 0x4321;
            expectThrow<BasePacket::PacketException>(
                [&] {
                    restoreParts(DAT_IMAGENATIVEXFER, {withTiffDamaged(native, SequencedDataAt + 4, damage.spoil)},
                                 &applicationImage);
                },
                L"PacketException", L"the compressed page could not be decoded!");
            EXPECT_EQ(applicationImage, 0x4321u);
            expectThrow<BasePacket::PacketException>(
                [&] {
                    restoreParts(DAT_IMAGEFILEXFER, {withTiffDamaged(file, SequencedDataAt, damage.spoil)}, nullptr,
                                 setup(applicationFile));
                },
                L"PacketException", L"the compressed page could not be decoded!");
            EXPECT_FALSE(QFile::exists(applicationFile));
        }
    }
    EXPECT_EQ(zqnGlobalBlockCount(), blocksBefore);
}

// The worker compresses only a page that decodes to the size it announces for
// it: a bitmap with a larger header, with a shorter colour table than its
// depth has, or in a block with room to spare travels as it is, and arrives
// byte for byte.
TEST(NativeCompression, APageThatWouldNotDecodeToItsOwnSizeTravelsUncompressed)
{
    const SIZE_T blocksBefore = zqnGlobalBlockCount();
    const HGLOBAL scanned = PageImage(40, 30, 300, TWPT_GRAY, 1).nativeImage();
    const Bytes plain = blockBytes(scanned);
    GlobalFree(scanned);
    // The same pixels behind a header of 56 bytes (BITMAPV3INFOHEADER's size).
    Bytes longerHeader = plain;
    longerHeader[0] = 56;
    longerHeader.insert(longerHeader.begin() + 40, 16, 0);
    // 16 of the 256 grey levels named; the pixels use no more.
    Bytes shortTable(plain.begin(), plain.begin() + 40);
    shortTable[32] = 16;
    for (int level = 0; level < 16; ++level)
        shortTable = shortTable + Bytes{std::uint8_t(level), std::uint8_t(level), std::uint8_t(level), 0};
    for (std::size_t i = 40 + 1024; i < plain.size(); ++i)
        shortTable.push_back(plain[i] % 16);
    const Bytes roomToSpare = plain + Bytes(17, 0);
    const Bytes fitting = plain + Bytes(16, 0);

    for (const auto &[bitmap, compressed] : std::vector<std::pair<Bytes, bool>>{
             {longerHeader, false}, {shortTable, false}, {roomToSpare, false}, {fitting, true}, {plain, true}}) {
        SCOPED_TRACE(bitmap.size());
        TW_UINT32 applicationImage = 0;
        const std::vector<Bytes> parts = answerParts(
            DAT_IMAGENATIVEXFER, requestOf(DAT_IMAGENATIVEXFER, &applicationImage), compressedAs(2),
            [&](void *slot) { *static_cast<TW_UINT32 *>(slot) = blockWith(GHND, bitmap); }, TWRC_XFERDONE);
        EXPECT_EQ(compressionOf(parts[0]), compressed ? 2 : 0);
        EXPECT_EQ(restoreParts(DAT_IMAGENATIVEXFER, parts, &applicationImage), TWRC_XFERDONE);
        EXPECT_EQ(blockBytes(applicationImage), bitmap);
        GlobalFree(applicationImage);
    }
    EXPECT_EQ(zqnGlobalBlockCount(), blocksBefore);
}

// A compressed strip answer whose compressed bytes are `strip`, announcing
// `written` bytes written.
Bytes memoryAnswerWith(const Bytes &answer, std::uint32_t written, const Bytes &strip)
{
    constexpr std::size_t WrittenAt = 44;
    constexpr std::size_t CompressedSizeAt = 48;
    constexpr std::size_t StripAt = 90;
    Bytes changed(answer.begin(), answer.begin() + StripAt);
    changed = changed + strip;
    wire::setField(changed, WrittenAt, written);
    wire::setField(changed, CompressedSizeAt, static_cast<std::uint32_t>(strip.size()));
    wire::setField(changed, wire::LengthOffset, static_cast<std::uint32_t>(changed.size()));
    return changed;
}

long long peakResidentKiB()
{
    return testing_support::ProcessProbe(getpid()).peakResidentKiB();
}

// A compressed strip is inflated into no more room than it announces and the
// application's block holds: one that unpacks to 256 MiB while it announces
// 10,000 bytes, or to fewer bytes than it announces, or that is no zlib
// stream, fails without ever holding what it would unpack to; the
// application's strip stays as it was.
TEST(MemoryTransferRefusals, AStripThatInflatesToAnotherSizeThanItAnnounces)
{
    const SIZE_T blocksBefore = zqnGlobalBlockCount();
    TW_IMAGEMEMXFER sent{};
    sent.Memory = {TWMF_APPOWNS | TWMF_HANDLE, 10000, GlobalAlloc(GPTR, 10000)};
    const Bytes answer = answerParts(
                             DAT_IMAGEMEMXFER, requestOf(DAT_IMAGEMEMXFER, &sent), compressedAs(2),
                             [&](void *structure) { static_cast<TW_IMAGEMEMXFER *>(structure)->BytesWritten = 10000; },
                             TWRC_SUCCESS)
                             .front();
    GlobalFree(sent.Memory.TheMem);
    const Bytes bomb = compressedZeros(std::uint64_t{256} << 20, 10000);
    ASSERT_LT(bomb.size(), 1u << 20);

    struct Refusal
    {
        const char *name;
        std::uint32_t written;
        Bytes strip;
    };
    const std::vector<Refusal> refusals = {
        {"256 MiB announced as 10,000 bytes", 10000, bomb},
        {"10,001 bytes announced as 10,000", 10000, compressedZeros(10001, 10000)},
        {"9,999 bytes announced as 10,000", 10000, compressedZeros(9999, 10000)},
        {"no zlib stream", 10000, Bytes{0, 0, 0x27, 0x10} + Bytes(64, 0x5A)},
        {"a length that differs from BytesWritten", 9000, compressedZeros(9000, 10000)},
    };
    TW_IMAGEMEMXFER application{};
    application.Memory = {TWMF_APPOWNS | TWMF_HANDLE, 20000, GlobalAlloc(GPTR, 20000)};
    std::memset(GlobalLock(application.Memory.TheMem), 0xEE, 20000);
    GlobalUnlock(application.Memory.TheMem);
    const TW_IMAGEMEMXFER before = application;
    const long long peakBefore = peakResidentKiB();
    for (const Refusal &refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        EXPECT_THROW(restoreParts(DAT_IMAGEMEMXFER, {memoryAnswerWith(answer, refusal.written, refusal.strip)},
                                  &application),
                     BasePacket::PacketException);
        EXPECT_EQ(rawBytes(application), rawBytes(before));
        EXPECT_EQ(blockBytes(application.Memory.TheMem), Bytes(20000, 0xEE));
    }
    EXPECT_LT(peakResidentKiB() - peakBefore, 4 * 1024) << "KiB more at the peak than before";

    EXPECT_EQ(restoreParts(DAT_IMAGEMEMXFER, {memoryAnswerWith(answer, 10000, compressedZeros(10000, 10000))},
                           &application),
              TWRC_SUCCESS);
    EXPECT_EQ(+application.BytesWritten, 10000u);
    EXPECT_EQ(blockBytes(application.Memory.TheMem), Bytes(10000, 0) + Bytes(10000, 0xEE));
    GlobalFree(application.Memory.TheMem);
    EXPECT_EQ(zqnGlobalBlockCount(), blocksBefore);
}

} // namespace
