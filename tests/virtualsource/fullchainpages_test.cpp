// Pages through the whole chain: the client's test scanner makes them, the
// worker compresses them as the relay's settings ask and sends them in parts,
// the virtual data source puts them together for the application on the host.
// What the application saved is compared with the pages the scanner made, and
// what crossed compressed is read with libtiff as the worker sent it (the
// add-in keeps a copy of every image answer on its way).
#include "fullchain.h"
#include "platform/globalmemory.h"
#include "support/pagesamples.h"
#include "support/processprobe.h"
#include "support/scopedenvironmentvariable.h"
#include "support/watchdog.h"
#include "support/wirebytes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <tiffio.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <tuple>

using namespace pagesamples;

namespace {

enum class Mechanism { Native, Memory, File };

const char *nameOf(Mechanism mechanism)
{
    switch (mechanism) {
    case Mechanism::Memory:
        return "memory";
    case Mechanism::File:
        return "file";
    default:
        return "native";
    }
}

std::ostream &operator<<(std::ostream &out, Mechanism mechanism)
{
    return out << nameOf(mechanism);
}

// The test scanner's pages of one depth, at its default resolution.
struct Depth
{
    const char *pixelType; // as the scanner's settings name it
    TW_UINT16 twainType;
    int bitDepth;
    int width;
    int height;
    std::uint16_t tiffCompression; // how the worker compresses a page of this depth

    PageImage page(int number) const { return PageImage(width, height, 100, twainType, number, bitDepth); }
    int bits() const { return bitDepth; }
    // The samples of a pixel as libtiff reads them.
    int tiffSamples() const { return bitDepth >= 24 ? bitDepth / 8 : 1; }
    QString scanner(int pages, const char *mechanisms = "Native, Memory, File") const
    {
        return QString("PixelType=%1\nWidth=%2\nHeight=%3\nPages=%4\nTransferMechanisms=%5\n")
            .arg(pixelType)
            .arg(width)
            .arg(height)
            .arg(pages)
            .arg(mechanisms);
    }
};

std::ostream &operator<<(std::ostream &out, const Depth &depth)
{
    return out << depth.pixelType << ' ' << depth.width << 'x' << depth.height;
}

// One depth for each row of the table by which the worker compresses: CCITT
// Group 4 for 1 bit, LZW for 4 and 8 bits, JPEG for 24 and 32 bits.
const Depth Bw{"BW", TWPT_BW, 1, 637, 421, COMPRESSION_CCITTFAX4};
const Depth Gray4{"GRAY4", TWPT_GRAY, 4, 301, 211, COMPRESSION_LZW};
const Depth Gray{"GRAY", TWPT_GRAY, 8, 500, 300, COMPRESSION_LZW};
const Depth Rgb{"RGB", TWPT_RGB, 24, 333, 250, COMPRESSION_JPEG};
const Depth Rgba{"RGBA", TWPT_RGB, 32, 333, 250, COMPRESSION_JPEG};
// 54 + 3072 x 853 bytes as a BMP file: 2.5 MiB, three parts.
const Depth LargeRgb{"RGB", TWPT_RGB, 24, 1024, 853, COMPRESSION_JPEG};
// 200 mm square at 300 dpi, 4 bytes a pixel: 21.3 MiB.
const Depth LargeRgba{"RGBA", TWPT_RGB, 32, 2362, 2362, COMPRESSION_JPEG};

// How the add-in's workers reach it.
enum class Transport { Pipe, TcpIp };

std::ostream &operator<<(std::ostream &out, Transport transport)
{
    return out << (transport == Transport::TcpIp ? "TcpIp" : "Pipe");
}

// The relay's compression method: none, or compressed without the status window.
constexpr int Uncompressed = 0;
constexpr int Compressed = 2;

wire::Bytes fileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    return wire::Bytes(bytes.begin(), bytes.end());
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

wire::Bytes rowsOf(const PageImage &page)
{
    wire::Bytes rows;
    for (int y = 0; y < page.height(); ++y) {
        const std::vector<std::uint8_t> row = page.row(y);
        rows.insert(rows.end(), row.begin(), row.end());
    }
    return rows;
}

// One image answer as the worker sent it: the compression it announced, the
// part fields of each packet, and the image bytes behind the fields.
struct SentAnswer
{
    std::uint32_t packetNumber = 0;
    std::uint16_t compression = 0;
    std::vector<std::vector<std::uint32_t>> partFields;
    wire::Bytes image;
};

std::uint16_t u16At(const wire::Bytes &bytes, std::size_t offset)
{
    return static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

// The image answer packets that the add-in kept, in the order they passed.
std::vector<wire::Bytes> keptPackets(const QString &folder)
{
    std::vector<wire::Bytes> packets;
    for (int n = 1;; ++n) {
        wire::Bytes packet = fileBytes(QString("%1/%2.packet").arg(folder).arg(n));
        if (packet.empty())
            return packets;
        packets.push_back(std::move(packet));
    }
}

// The native and file transfer answers that the add-in kept, in order. A part:
// part fields (16), compression type (2), DG, DAT, MSG (8), return code (2);
// a native part then has the uncompressed size (4) in front of its bytes when
// the page is compressed or fits in one part.
std::vector<SentAnswer> sentAnswers(const QString &folder)
{
    constexpr std::size_t CompressionAt = 16;
    constexpr std::size_t ImageAt = 28;
    std::vector<SentAnswer> answers;
    for (const wire::Bytes &packet : keptPackets(folder)) {
        const std::uint32_t type = wire::field(packet, wire::TypeOffset);
        const wire::Bytes payload = wire::payloadOf(packet);
        if ((type != DAT_IMAGENATIVEXFER && type != DAT_IMAGEFILEXFER) || payload.size() < ImageAt)
            continue;
        const std::uint32_t packetNumber = wire::field(packet, wire::PacketNumberOffset);
        if (answers.empty() || answers.back().packetNumber != packetNumber)
            answers.push_back({packetNumber, u16At(payload, CompressionAt), {}, {}});
        SentAnswer &answer = answers.back();
        std::vector<std::uint32_t> fields;
        for (std::size_t at = 0; at < 16; at += 4)
            fields.push_back(wire::field(payload, at));
        const bool prefixed = type == DAT_IMAGENATIVEXFER && (answer.compression != 0 || fields[1] == 1);
        answer.image.insert(answer.image.end(), payload.begin() + ImageAt + (prefixed ? 4 : 0), payload.end());
        answer.partFields.push_back(fields);
    }
    return answers;
}

// Every memory strip that the add-in kept announced this compression type.
bool stripsAnnounce(const QString &folder, std::uint16_t compression)
{
    int strips = 0;
    for (const wire::Bytes &packet : keptPackets(folder)) {
        if (wire::field(packet, wire::TypeOffset) != DAT_IMAGEMEMXFER)
            continue;
        if (u16At(wire::payloadOf(packet), 0) != compression)
            return false;
        ++strips;
    }
    return strips > 0;
}

// The application in this process, with what it holds for a page before the
// transfer: an image handle, a file of its own or a strip block, each with
// contents that a transfer must not touch unless it brings the page.
class ApplicationPage
{
public:
    ApplicationPage(HostApplication &application, Mechanism mechanism, const QString &file)
        : m_application(application)
        , m_mechanism(mechanism)
        , m_file(file)
    {}
    ~ApplicationPage()
    {
        if (m_strip != 0)
            GlobalFree(m_strip);
    }

    // Sets up the file, or the strip, before the first transfer.
    void setUp()
    {
        if (m_mechanism == Mechanism::File) {
            TW_SETUPFILEXFER setup{};
            std::strncpy(setup.FileName, m_file.toUtf8().constData(), sizeof setup.FileName - 1);
            setup.Format = TWFF_BMP;
            ASSERT_EQ(m_application.toSource(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup), TWRC_SUCCESS);
            // The application sees its own file, never the worker's.
            EXPECT_EQ(std::string(setup.FileName), m_file.toStdString());
            TW_SETUPFILEXFER current{};
            ASSERT_EQ(m_application.toSource(DG_CONTROL, DAT_SETUPFILEXFER, MSG_GET, &current), TWRC_SUCCESS);
            EXPECT_EQ(std::string(current.FileName), m_file.toStdString());
        } else if (m_mechanism == Mechanism::Memory) {
            TW_SETUPMEMXFER setup{};
            ASSERT_EQ(m_application.toSource(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup), TWRC_SUCCESS);
            m_stripLength = setup.Preferred;
            m_strip = GlobalAlloc(GHND, m_stripLength);
        }
    }

    // Fills what the application holds with what no page looks like.
    void fillUntouched()
    {
        m_image = Untouched;
        writeFile(m_file, "untouched");
        if (m_strip != 0) {
            std::memset(GlobalLock(m_strip), 0xEE, m_stripLength);
            GlobalUnlock(m_strip);
        }
    }

    bool isUntouched() const
    {
        if (m_mechanism == Mechanism::Native)
            return m_image == Untouched;
        if (m_mechanism == Mechanism::File)
            return fileBytes(m_file) == wire::Bytes{'u', 'n', 't', 'o', 'u', 'c', 'h', 'e', 'd'};
        const auto *bytes = static_cast<const std::uint8_t *>(GlobalLock(m_strip));
        const bool untouched = std::all_of(bytes, bytes + m_stripLength, [](std::uint8_t b) { return b == 0xEE; });
        GlobalUnlock(m_strip);
        return untouched;
    }

    // One page (all strips of it for memory): the return code of the transfer
    // that ended it; `page` gets what arrived: the DIB, the file or the rows.
    TW_UINT16 transfer(wire::Bytes &page)
    {
        switch (m_mechanism) {
        case Mechanism::Native:
            return nativePage(page);
        case Mechanism::File:
            return filePage(page);
        default:
            return memoryPage(page);
        }
    }

    TW_UINT16 endTransfer(TW_UINT16 &pending)
    {
        TW_PENDINGXFERS transfers{};
        const TW_UINT16 result = m_application.toSource(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &transfers);
        pending = transfers.Count;
        return result;
    }

    static constexpr TW_UINT32 Untouched = 0x4321;

private:
    TW_UINT16 nativePage(wire::Bytes &page)
    {
        const TW_UINT16 result = m_application.toSource(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &m_image);
        if (result == TWRC_XFERDONE && m_image != Untouched && m_image != 0) {
            const auto *bytes = static_cast<const std::uint8_t *>(GlobalLock(m_image));
            page.assign(bytes, bytes + GlobalSize(m_image));
            GlobalUnlock(m_image);
            GlobalFree(m_image);
        }
        return result;
    }

    TW_UINT16 filePage(wire::Bytes &page)
    {
        const TW_UINT16 result = m_application.toSource(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr);
        page = fileBytes(m_file);
        return result;
    }

    TW_UINT16 memoryPage(wire::Bytes &page)
    {
        for (;;) {
            TW_IMAGEMEMXFER strip{};
            strip.Memory = {TWMF_APPOWNS | TWMF_HANDLE, m_stripLength, m_strip};
            const TW_UINT16 result = m_application.toSource(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &strip);
            if (result != TWRC_SUCCESS && result != TWRC_XFERDONE)
                return result;
            // By value: the packed field cannot be bound to a reference.
            const TW_UINT32 written = strip.BytesWritten;
            const auto *bytes = static_cast<const std::uint8_t *>(GlobalLock(m_strip));
            page.insert(page.end(), bytes, bytes + std::min(written, m_stripLength));
            GlobalUnlock(m_strip);
            if (result == TWRC_XFERDONE)
                return result;
        }
    }

    HostApplication &m_application;
    Mechanism m_mechanism;
    QString m_file;
    TW_UINT32 m_image = 0;
    HGLOBAL m_strip = 0;
    TW_UINT32 m_stripLength = 0;
};

class FullChainPages : public FullChain
{
protected:
    // The chain with the relay's compression method; the add-in keeps the
    // workers' image answers.
    void startCompressing(int method, const QString &scannerSettings, const QStringList &addinArguments = {})
    {
        m_environment.setMachineSetting("EntryPoint//compressionMethod", method);
        start(scannerSettings, QStringList{"--keep-images", m_kept.path()} + addinArguments);
    }

    // The console application takes every page with the mechanism into m_saved.
    QString scan(Mechanism mechanism)
    {
        return runApplication(m_host, {"[ZQN] Flatbed A", nameOf(mechanism), m_saved.path()});
    }

    QString saved(int page, Mechanism mechanism) const
    {
        return m_saved.filePath(QString("page%1%2").arg(page).arg(mechanism == Mechanism::Memory ? ".raw" : ".bmp"));
    }

    // The application in this process with the source enabled and a transfer
    // ready; what it holds for the page is filled with what no page looks like.
    void readyForPage(Mechanism mechanism)
    {
        ASSERT_NO_FATAL_FAILURE(readyForTransfer());
        m_page = std::make_unique<ApplicationPage>(*m_application, mechanism, m_saved.filePath("page.bmp"));
        m_page->setUp();
        m_page->fillUntouched();
    }

    // The application in this process with the source enabled and a transfer ready.
    void readyForTransfer()
    {
        m_application = std::make_unique<HostApplication>();
        ASSERT_EQ(m_application->open("[ZQN] Flatbed A"), TWRC_SUCCESS);
        TW_USERINTERFACE userInterface{0, 0, m_application->window()};
        ASSERT_EQ(m_application->enable(userInterface), TWRC_SUCCESS);
        ASSERT_EQ(m_application->waitForNotification(), MSG_XFERREADY);
    }

    // The application asks for a TIFF file, which the client's scanner refuses:
    // it writes BMP files only.
    void setUpRefusedTiff()
    {
        TW_SETUPFILEXFER tiff{};
        std::strncpy(tiff.FileName, m_saved.filePath("page.tif").toUtf8().constData(), sizeof tiff.FileName - 1);
        tiff.Format = TWFF_TIFF;
        ASSERT_EQ(m_application->toSource(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &tiff), TWRC_FAILURE);
    }

    // Ends the page's transfer and closes the source in order.
    void endAndClose()
    {
        TW_PENDINGXFERS pending{};
        EXPECT_EQ(m_application->toSource(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
        EXPECT_EQ(m_application->disable(), TWRC_SUCCESS);
        EXPECT_EQ(m_application->close(), TWRC_SUCCESS);
    }

    QTemporaryDir m_kept;
    QTemporaryDir m_saved;
    std::unique_ptr<ApplicationPage> m_page;
};

using PageCase = std::tuple<Mechanism, Depth, bool, int, Transport>;

class PagesOfEveryKind : public FullChainPages, public ::testing::WithParamInterface<PageCase>
{};

class LargePage : public FullChainPages, public ::testing::WithParamInterface<Mechanism>
{};

class CancelledPage : public FullChainPages, public ::testing::WithParamInterface<Mechanism>
{};

std::string pageCaseName(const ::testing::TestParamInfo<PageCase> &info)
{
    const auto [mechanism, depth, compressed, pages, transport] = info.param;
    return std::string(nameOf(mechanism)) + "_" + depth.pixelType + (compressed ? "_compressed_" : "_plain_")
           + std::to_string(pages) + (pages == 1 ? "page" : "pages") + (transport == Transport::TcpIp ? "_tcp" : "");
}

} // namespace

// Lossless pages arrive byte for byte as the scanner made them; JPEG pages with
// their size and depth, close to the original. A BMP page (native, file) is
// the scanner's DIB behind a file header, a memory page its rows. The worker
// ends when the application's source ends the connection.
TEST_P(PagesOfEveryKind, ArriveInTheHostApplicationAsTheScannerMadeThem)
{
    const auto [mechanism, depth, compressed, pages, transport] = GetParam();
    const QStringList workerMethod{"--worker-method", transport == Transport::TcpIp ? "TcpIp" : "Pipe"};
    startCompressing(compressed ? Compressed : Uncompressed, depth.scanner(pages), workerMethod);
    const QString output = scan(mechanism);
    EXPECT_TRUE(m_addin->waitForOutput("worker ended id=501 code=0"));
    if (transport == Transport::TcpIp) {
        EXPECT_TRUE(m_addin->output().contains("ConnectionClientTcpIp connected to 127.0.0.1:"));
    }

    const bool jpeg = compressed && depth.bits() >= 24 && mechanism != Mechanism::Memory;
    for (int number = 1; number <= pages; ++number) {
        SCOPED_TRACE(number);
        const PageImage page = depth.page(number);
        EXPECT_TRUE(output.contains(
            QString("page %1: %2x%3 %4-bit").arg(number).arg(depth.width).arg(depth.height).arg(depth.bits())))
            << output.toStdString();
        const wire::Bytes arrived = fileBytes(saved(number, mechanism));
        if (mechanism == Mechanism::Memory) {
            EXPECT_EQ(arrived, rowsOf(page));
        } else if (!jpeg) {
            EXPECT_EQ(arrived, page.bmpFile());
        } else {
            const wire::Bytes original = page.bmpFile();
            ASSERT_EQ(arrived.size(), original.size());
            EXPECT_EQ(wire::Bytes(arrived.begin(), arrived.begin() + 54),
                      wire::Bytes(original.begin(), original.begin() + 54))
                << "the file and bitmap headers: size and depth";
            EXPECT_GT(psnr(samplesOf(page), samplesOfBitmap(wire::Bytes(arrived.begin() + 14, arrived.end()))), 30.0);
        }
    }

    if (mechanism == Mechanism::Memory) {
        EXPECT_TRUE(stripsAnnounce(m_kept.path(), compressed ? Compressed : Uncompressed));
        return;
    }
    const std::vector<SentAnswer> answers = sentAnswers(m_kept.path());
    ASSERT_EQ(answers.size(), static_cast<std::size_t>(pages));
    for (int number = 1; number <= pages; ++number) {
        SCOPED_TRACE(number);
        const SentAnswer &answer = answers[number - 1];
        EXPECT_EQ(answer.compression, compressed ? Compressed : Uncompressed);
        if (!compressed)
            continue;
        const PageImage page = depth.page(number);
        const LibtiffPage decoded = readWithLibtiff(answer.image, depth.tiffSamples());
        EXPECT_EQ(decoded.compression, depth.tiffCompression);
        if (jpeg)
            EXPECT_GT(psnr(samplesOf(page), decoded.samples), 30.0);
        else
            EXPECT_EQ(decoded.samples, samplesOf(page));
    }
}

INSTANTIATE_TEST_SUITE_P(MechanismDepthCompressionPages, PagesOfEveryKind,
                         ::testing::Combine(::testing::Values(Mechanism::Native, Mechanism::Memory, Mechanism::File),
                                            ::testing::Values(Bw, Gray4, Gray, Rgb, Rgba), ::testing::Bool(),
                                            ::testing::Values(1, 2), ::testing::Values(Transport::Pipe)),
                         pageCaseName);

// The workers over TCP: a compressed page of each depth by each mechanism.
INSTANTIATE_TEST_SUITE_P(TcpWorkers, PagesOfEveryKind,
                         ::testing::Combine(::testing::Values(Mechanism::Native, Mechanism::Memory, Mechanism::File),
                                            ::testing::Values(Bw, Gray4, Gray, Rgb, Rgba), ::testing::Values(true),
                                            ::testing::Values(1), ::testing::Values(Transport::TcpIp)),
                         pageCaseName);

// 2.5 MiB cross in parts of 1 MiB, 1 MiB and the rest, and are put together in order.
TEST_P(LargePage, CrossesInThreePartsAndArrivesWhole)
{
    startCompressing(Uncompressed, LargeRgb.scanner(1));
    scan(GetParam());
    const wire::Bytes original = LargeRgb.page(1).bmpFile();
    EXPECT_EQ(fileBytes(saved(1, GetParam())), original);

    const std::vector<SentAnswer> answers = sentAnswers(m_kept.path());
    ASSERT_EQ(answers.size(), 1u);
    const std::uint32_t total =
        static_cast<std::uint32_t>(GetParam() == Mechanism::File ? original.size() : original.size() - 14);
    const std::uint32_t MiB = 1u << 20;
    EXPECT_EQ(answers[0].partFields, (std::vector<std::vector<std::uint32_t>>{{1, 3, MiB, total},
                                                                              {2, 3, MiB, total},
                                                                              {3, 3, total - 2 * MiB, total}}));
}

INSTANTIATE_TEST_SUITE_P(NativeAndFile, LargePage, ::testing::Values(Mechanism::Native, Mechanism::File),
                         [](const ::testing::TestParamInfo<Mechanism> &info) { return nameOf(info.param); });

// The scanner cancels the first of two pages: the application's image handle,
// file or strip stays as it was, compression or not, and the second page
// follows intact.
TEST_P(CancelledPage, LeavesTheApplicationsDataUntouchedAndTheNextPageFollows)
{
    const Mechanism mechanism = GetParam();
    const char *offered[] = {"Native", "Memory", "File"};
    startCompressing(Compressed, Gray.scanner(2, offered[static_cast<int>(mechanism)]) + "CancelPages=1\n");
    ASSERT_NO_FATAL_FAILURE(readyForPage(mechanism));
    ApplicationPage &page = *m_page;

    wire::Bytes arrived;
    EXPECT_EQ(page.transfer(arrived), TWRC_CANCEL);
    EXPECT_TRUE(page.isUntouched());
    TW_UINT16 pending = 0;
    ASSERT_EQ(page.endTransfer(pending), TWRC_SUCCESS);
    EXPECT_EQ(pending, 1);

    arrived.clear();
    EXPECT_EQ(page.transfer(arrived), TWRC_XFERDONE);
    const PageImage second = Gray.page(2);
    const wire::Bytes bmp = second.bmpFile();
    switch (mechanism) {
    case Mechanism::Native:
        EXPECT_EQ(arrived, wire::Bytes(bmp.begin() + 14, bmp.end()));
        break;
    case Mechanism::File:
        EXPECT_EQ(arrived, bmp);
        break;
    case Mechanism::Memory:
        EXPECT_EQ(arrived, rowsOf(second));
        break;
    }
    ASSERT_EQ(page.endTransfer(pending), TWRC_SUCCESS);
    EXPECT_EQ(pending, 0);
    EXPECT_EQ(m_application->disable(), TWRC_SUCCESS);
    EXPECT_EQ(m_application->close(), TWRC_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(EveryMechanism, CancelledPage,
                         ::testing::Values(Mechanism::Native, Mechanism::Memory, Mechanism::File),
                         [](const ::testing::TestParamInfo<Mechanism> &info) { return nameOf(info.param); });

// A 32-bit page goes as JPEG like a 24-bit one, with its fourth sample, and the
// worker holds little more than the page while it compresses it: its peak
// resident size stays within 2.5 times the page.
TEST_F(FullChainPages, AThirtyTwoBitPageIsCompressedWithinTwoAndAHalfTimesItsSizeInTheWorker)
{
    startCompressing(Compressed, LargeRgba.scanner(1, "Native"));
    ASSERT_NO_FATAL_FAILURE(readyForPage(Mechanism::Native));
    wire::Bytes arrived;
    ASSERT_EQ(m_page->transfer(arrived), TWRC_XFERDONE);
    const PageImage page = LargeRgba.page(1);
    const double pageBytes = 40.0 + 4.0 * page.width() * page.height();
    ASSERT_EQ(arrived.size(), static_cast<std::size_t>(pageBytes));
    const long long workerPeakKiB = testing_support::ProcessProbe(workerProcessId()).peakResidentKiB();
#ifdef ZQN_SANITIZER_BUILD
    // The sanitizer's shadow of what is held (an eighth) and its own books come on top.
    const double bound = 2.5 * pageBytes * 9 / 8 + 64.0 * 1024 * 1024;
#else
    const double bound = 2.5 * pageBytes;
#endif
    EXPECT_GT(workerPeakKiB, 0);
    EXPECT_LT(workerPeakKiB * 1024.0, bound) << workerPeakKiB / 1024 << " MiB";

    const std::vector<SentAnswer> answers = sentAnswers(m_kept.path());
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].compression, Compressed);
    EXPECT_EQ(readWithLibtiff(answers[0].image, 4).compression, COMPRESSION_JPEG);
    EXPECT_GT(psnr(samplesOf(page), samplesOfBitmap(arrived)), 30.0);
    endAndClose();
}

namespace {

// A page in three parts whose second part goes wrong on its way: the add-in
// gives it an index beyond the count (the source refuses it), or hangs up on
// the worker when it comes (the tunnel ends in the middle of the page).
struct BrokenPart
{
    const char *name;
    Mechanism mechanism;
    const char *addinOption;
    TW_UINT16 condition;
};

std::ostream &operator<<(std::ostream &out, const BrokenPart &c)
{
    return out << c.name;
}

class BrokenTransfer : public FullChainPages, public ::testing::WithParamInterface<BrokenPart>
{};

} // namespace

// The transfer fails with a condition and the application keeps what it had.
// After a refused part the parts still on their way are not taken for the
// answer of the next call, and the session ends in order; after the end of the
// tunnel the source asks to be closed.
TEST_P(BrokenTransfer, FailsTheTransferAndLeavesTheApplicationsDataUntouched)
{
    const BrokenPart &c = GetParam();
    startCompressing(Uncompressed, LargeRgb.scanner(2, c.mechanism == Mechanism::File ? "File" : "Native"),
                     {c.addinOption, "2"});
    ASSERT_NO_FATAL_FAILURE(readyForPage(c.mechanism));
    ApplicationPage &page = *m_page;

    wire::Bytes arrived;
    EXPECT_EQ(page.transfer(arrived), TWRC_FAILURE);
    EXPECT_EQ(m_application->condition(), c.condition);
    EXPECT_TRUE(page.isUntouched());

    TW_UINT16 pending = 0;
    if (c.condition == TWCC_CHECKDEVICEONLINE) {
        EXPECT_EQ(m_application->waitForNotification(), MSG_CLOSEDSREQ);
    } else {
        EXPECT_EQ(page.endTransfer(pending), TWRC_SUCCESS);
        EXPECT_EQ(pending, 1);
        TW_PENDINGXFERS reset{};
        EXPECT_EQ(m_application->toSource(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &reset), TWRC_SUCCESS);
        EXPECT_EQ(reset.Count, 0);
    }
    EXPECT_EQ(m_application->disable(), TWRC_SUCCESS);
    EXPECT_EQ(m_application->close(), TWRC_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(
    RefusedOrCut, BrokenTransfer,
    ::testing::Values(BrokenPart{"native_part_refused", Mechanism::Native, "--spoil-part", TWCC_BUMMER},
                      BrokenPart{"file_part_refused", Mechanism::File, "--spoil-part", TWCC_BUMMER},
                      BrokenPart{"native_tunnel_ends", Mechanism::Native, "--hang-up-at-part", TWCC_CHECKDEVICEONLINE},
                      BrokenPart{"file_tunnel_ends", Mechanism::File, "--hang-up-at-part", TWCC_CHECKDEVICEONLINE}),
    [](const ::testing::TestParamInfo<BrokenPart> &info) { return info.param.name; });

// An application asks for a TIFF file, which the client's scanner refuses (it
// writes BMP files only), and goes on with the scanner's own file: the page
// that the scanner wrote there arrives, in the host's file that the
// application is told of. The worker leaves none of its files behind: not the
// one it offered for the refused set-up, nor any once it has ended.
TEST_F(FullChainPages, AFileTransferAfterARefusedSetUpBringsThePageTheSourceWrote)
{
    QTemporaryDir clientTemporary;
    QTemporaryDir hostTemporary;
    {
        const testing_support::ScopedEnvironmentVariable client("TMPDIR", clientTemporary.path());
        startCompressing(Compressed, Gray.scanner(1, "File"));
    }
    const testing_support::ScopedEnvironmentVariable host("TMPDIR", hostTemporary.path());
    ASSERT_NO_FATAL_FAILURE(readyForTransfer());
    ASSERT_NO_FATAL_FAILURE(setUpRefusedTiff());

    EXPECT_EQ(m_application->toSource(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr), TWRC_XFERDONE);
    TW_SETUPFILEXFER told{};
    ASSERT_EQ(m_application->toSource(DG_CONTROL, DAT_SETUPFILEXFER, MSG_GET, &told), TWRC_SUCCESS);
    EXPECT_EQ(QFileInfo(QString::fromUtf8(told.FileName)).path(), hostTemporary.path());
    EXPECT_EQ(fileBytes(QString::fromUtf8(told.FileName)), Gray.page(1).bmpFile());
    EXPECT_FALSE(QFileInfo::exists(m_saved.filePath("page.tif")));
    EXPECT_EQ(QDir(clientTemporary.path()).entryList({"IMG*.TMP"}, QDir::Files), QStringList{});

    endAndClose();
    EXPECT_TRUE(m_addin->waitForOutput("worker ended id=501 code=0"));
    EXPECT_EQ(QDir(clientTemporary.path()).entryList({"IMG*.TMP"}, QDir::Files), QStringList{});
}

// The client's scanner took the application's BMP file, then refuses its TIFF
// file, and so writes on to the worker's file of the first set-up, not to its
// default one: the worker asks it for its current file, and that page arrives
// in the application's first file.
TEST_F(FullChainPages, AfterARefusedSetUpThePageComesFromTheFileTheSourceWritesNotItsDefault)
{
    startCompressing(Uncompressed, Gray.scanner(1, "File"));
    ASSERT_NO_FATAL_FAILURE(readyForPage(Mechanism::File));
    ASSERT_NO_FATAL_FAILURE(setUpRefusedTiff());

    wire::Bytes arrived;
    EXPECT_EQ(m_page->transfer(arrived), TWRC_XFERDONE);
    EXPECT_EQ(arrived, Gray.page(1).bmpFile());
    endAndClose();
}

namespace {

// A default file that the client's scanner names but never writes, and that
// holds no page for the worker to send.
struct UnsendableFile
{
    const char *name;
    // Its path, made in `folder` where it is one of the test's own.
    QString (*make)(const QTemporaryDir &folder);
    bool compressed;
};

std::ostream &operator<<(std::ostream &out, const UnsendableFile &c)
{
    return out << c.name;
}

QString missingFile(const QTemporaryDir &folder)
{
    return folder.filePath("missing.bmp");
}

QString emptyFile(const QTemporaryDir &folder)
{
    QFile(folder.filePath("empty.bmp")).open(QIODevice::WriteOnly);
    return folder.filePath("empty.bmp");
}

QString pipeWithoutWriter(const QTemporaryDir &folder)
{
    mkfifo(folder.filePath("pipe.bmp").toUtf8().constData(), 0600);
    return folder.filePath("pipe.bmp");
}

QString folderOfItsOwn(const QTemporaryDir &folder)
{
    QDir(folder.path()).mkdir("folder.bmp");
    return folder.filePath("folder.bmp");
}

QString endlessDevice(const QTemporaryDir &)
{
    return "/dev/zero";
}

// A plain file that claims 4096 bytes and holds a few: its read fails.
QString fileShorterThanItsSize(const QTemporaryDir &)
{
    return "/sys/devices/system/cpu/possible";
}

class UnsendableTransferFile : public FullChainPages, public ::testing::WithParamInterface<UnsendableFile>
{};

} // namespace

// A source that claims a page in a file that holds none fails the transfer
// with TWCC_BUMMER, whether the page would have gone compressed or not; the
// host's file stays empty, and the worker goes on serving: the next page, in
// a file that the application sets up, arrives.
TEST_P(UnsendableTransferFile, FailsTheTransferAndTheNextPageArrives)
{
    // A worker caught on the file holds the application in its transfer.
    const testing_support::Watchdog watchdog(90);
    const UnsendableFile &c = GetParam();
    QTemporaryDir client;
    const QString unsendable = c.make(client);
    if (!QFileInfo::exists(unsendable) && !unsendable.startsWith(client.path()))
        GTEST_SKIP() << unsendable.toStdString() << " is not on this machine";
    startCompressing(c.compressed ? Compressed : Uncompressed,
                     Gray.scanner(2, "File") + "UnwrittenDefaultFile=" + unsendable + "\n");
    QTemporaryDir hostTemporary;
    const testing_support::ScopedEnvironmentVariable host("TMPDIR", hostTemporary.path());
    ASSERT_NO_FATAL_FAILURE(readyForTransfer());

    EXPECT_EQ(m_application->toSource(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr), TWRC_FAILURE);
    EXPECT_EQ(m_application->condition(), TWCC_BUMMER);
    TW_SETUPFILEXFER told{};
    ASSERT_EQ(m_application->toSource(DG_CONTROL, DAT_SETUPFILEXFER, MSG_GET, &told), TWRC_SUCCESS);
    EXPECT_EQ(QFileInfo(QString::fromUtf8(told.FileName)).path(), hostTemporary.path());
    EXPECT_EQ(fileBytes(QString::fromUtf8(told.FileName)), wire::Bytes{});
    ApplicationPage page(*m_application, Mechanism::File, m_saved.filePath("page.bmp"));
    TW_UINT16 pending = 0;
    ASSERT_EQ(page.endTransfer(pending), TWRC_SUCCESS);
    EXPECT_EQ(pending, 1);

    ASSERT_NO_FATAL_FAILURE(page.setUp());
    wire::Bytes arrived;
    EXPECT_EQ(page.transfer(arrived), TWRC_XFERDONE);
    EXPECT_EQ(arrived, Gray.page(2).bmpFile());
    endAndClose();
    EXPECT_TRUE(m_addin->waitForOutput("worker ended id=501 code=0"));
}

INSTANTIATE_TEST_SUITE_P(
    MissingEmptyPipeFolderDeviceShort, UnsendableTransferFile,
    ::testing::Values(UnsendableFile{"missing", missingFile, false}, UnsendableFile{"empty", emptyFile, false},
                      UnsendableFile{"pipe", pipeWithoutWriter, false}, UnsendableFile{"folder", folderOfItsOwn, false},
                      UnsendableFile{"folder_compressed", folderOfItsOwn, true},
                      UnsendableFile{"device", endlessDevice, false},
                      UnsendableFile{"short", fileShorterThanItsSize, false},
                      UnsendableFile{"short_compressed", fileShorterThanItsSize, true}),
    [](const ::testing::TestParamInfo<UnsendableFile> &info) { return info.param.name; });

// A 1-bit page whose table is not black and white (navy on yellow here) goes
// compressed without losing its colours: as LZW with its table, which libtiff
// reads as those colours, and it arrives as the scanner made it, by native
// transfer and by file.
TEST_F(FullChainPages, AOneBitPageInColoursArrivesInThem)
{
    const RGBQUAD navy{128, 0, 0, 0}, yellow{0, 255, 255, 0};
    startCompressing(Compressed, Bw.scanner(1, "Native, File") + "BwColours=000080, FFFF00\n");
    const PageImage page(Bw.width, Bw.height, 100, TWPT_BW, 1, 1, {navy, yellow});
    Samples colours;
    for (int y = 0; y < page.height(); ++y) {
        const std::vector<std::uint8_t> row = page.row(y);
        for (int x = 0; x < page.width(); ++x) {
            const RGBQUAD colour = (row[x / 8] & (0x80 >> (x % 8))) != 0 ? yellow : navy;
            colours.insert(colours.end(), {colour.rgbRed, colour.rgbGreen, colour.rgbBlue});
        }
    }
    for (const Mechanism mechanism : {Mechanism::Native, Mechanism::File}) {
        SCOPED_TRACE(nameOf(mechanism));
        scan(mechanism);
        EXPECT_EQ(fileBytes(saved(1, mechanism)), page.bmpFile());
    }
    const std::vector<SentAnswer> answers = sentAnswers(m_kept.path());
    ASSERT_EQ(answers.size(), 2u);
    for (const SentAnswer &answer : answers) {
        EXPECT_EQ(answer.compression, Compressed);
        const LibtiffPage decoded = readWithLibtiff(answer.image, 3);
        EXPECT_EQ(decoded.compression, COMPRESSION_LZW);
        EXPECT_EQ(decoded.samples, colours);
    }
}
