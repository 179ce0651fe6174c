// Scans one 2362 x 2362 24-bit page (200 mm square at 300 dpi) by native
// transfer through the whole chain of processes: the console application, the
// stand-in DSM and the virtual data source on the host, zqnrelay, the add-in
// stand-in, zqnagent, the stand-in DSM and the test scanner on the client. In
// the same run it does the least work that such a page needs: making the same
// pixels, JPEG encoding and decoding them with the TIFF codec at the same
// quality and copying the compressed bytes once over a socket pair, all in
// memory already touched. That is the floor: what the chain spends beyond it,
// the first touch of its pages' memory included, shows in their ratio. Beside
// it the same work in untouched memory, as the floor was first measured.
// Prints the chain, the floors, the ratios, the whole application run, the
// peak memory of the worker and of the relay, and the same page without
// compression against a raw copy of its bytes. Each figure is the median of
// the runs; the runs interleave the chains and the floors, so that a change of
// the machine's load falls on both. The floors run in a process of their own
// each time, as the worker and the application do, so that the first one
// meets its memory as they do.
//
// Usage: pagebench [runs]   (default 5)
//        pagebench --floor  (one floor, printed as a line: how pagebench runs it)
#include "pagefloor.h"
#include "pageimage.h"
#include "scanchain.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int PageSide = 2362;
constexpr int Resolution = 300;
constexpr int JpegQuality = 80;
// The relay's compression methods.
constexpr int Uncompressed = 0;
constexpr int WithStatusWindow = 1;
constexpr int WithoutStatusWindow = 2;

constexpr double KiB = 1024.0;
constexpr double MiB = 1024.0 * 1024.0;

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

template <class Item>
double medianOf(const std::vector<Item> &items, const std::function<double(const Item &)> &value)
{
    std::vector<double> values;
    for (const Item &item : items)
        values.push_back(value(item));
    return median(values);
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).section(' ', 0, 2) : QString();
}

// The scans of one chain, and whether each brought its page.
struct ChainScans
{
    ScanChain chain;
    std::vector<ScanTimes> scans;
    bool failed = false;

    ChainScans(const QString &scannerSettings, int compressionMethod)
        : chain(scannerSettings, compressionMethod, JpegQuality)
        , failed(!chain.isRunning())
    {}

    void scanOnce()
    {
        if (failed)
            return;
        const std::optional<ScanTimes> times = chain.scan();
        failed = !times;
        if (times)
            scans.push_back(*times);
    }

    double enableToPage() const
    {
        return medianOf<ScanTimes>(scans, [](const auto &s) { return s.enableToPage; });
    }
    double wholeRun() const
    {
        return medianOf<ScanTimes>(scans, [](const auto &s) { return s.wholeRun; });
    }
    double workerPeakKiB() const
    {
        double peak = 0;
        for (const ScanTimes &scan : scans)
            peak = std::max(peak, static_cast<double>(scan.workerPeakKiB));
        return peak;
    }
};

void printChain(const char *title, const ChainScans &chain, double pageBytes)
{
    std::printf("%s\n", title);
    if (chain.failed) {
        std::printf("  no page arrived (what the programs printed went to standard error)\n");
        return;
    }
    std::printf("  enable to page received:      %8.1f ms\n", chain.enableToPage());
    std::printf("  whole application run:        %8.1f ms\n", chain.wholeRun());
    std::printf("  worker peak memory (VmHWM):   %8.1f MiB = %.2f times the raw page (target: under 2.50)\n",
                chain.workerPeakKiB() / KiB, chain.workerPeakKiB() * KiB / pageBytes);
    std::printf("  relay peak memory (VmHWM):    %8.1f MiB (target: under 64)\n", chain.chain.relayPeakKiB() / KiB);
}

PageImage benchPage()
{
    return PageImage(PageSide, PageSide, Resolution, TWPT_RGB, 1);
}

std::optional<PageFloor> floorInOwnProcess()
{
    QProcess floor;
    floor.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--floor")});
    if (!floor.waitForFinished(120000) || floor.exitCode() != 0)
        return std::nullopt;
    return PageFloor::fromLine(QString::fromLatin1(floor.readAllStandardOutput()));
}

void printFloor(const std::vector<PageFloor> &floors)
{
    const auto step = [&](FloorSteps PageFloor::*memory, double (*value)(const FloorSteps &)) {
        return medianOf<PageFloor>(floors, [memory, value](const PageFloor &floor) { return value(floor.*memory); });
    };
    const auto row = [&](const char *label, double (*value)(const FloorSteps &)) {
        std::printf("  %-30s%8.1f ms %8.1f ms\n", label, step(&PageFloor::touched, value),
                    step(&PageFloor::firstTouch, value));
    };
    std::printf("floor, in a process of its own:  touched  first touch\n");
    row("making the pixels:", [](const FloorSteps &s) { return s.producing; });
    row("JPEG encoding (libtiff):", [](const FloorSteps &s) { return s.encoding; });
    row("JPEG decoding (libtiff):", [](const FloorSteps &s) { return s.decoding; });
    row("one copy over a socket pair:", [](const FloorSteps &s) { return s.copying; });
    row("floor:", [](const FloorSteps &s) { return s.total(); });
    std::printf("  compressed page: %zu bytes\n", floors.empty() ? std::size_t{0} : floors.front().compressedBytes);
}

void printRatio(const char *label, double chain, double floor, const char *target)
{
    if (chain <= 0)
        return;
    std::printf("%-32s%8.2f%s\n", label, floor > 0 ? chain / floor : 0.0, target);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    if (argc > 1 && QByteArray(argv[1]) == "--floor") {
        const std::optional<PageFloor> floor = PageFloor::measure(benchPage(), JpegQuality);
        if (floor)
            std::printf("%s\n", qPrintable(floor->toLine()));
        return floor ? 0 : 1;
    }
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const QString scanner =
        QStringLiteral("PixelType=RGB\nWidth=%1\nHeight=%1\nResolution=%2\nPages=1\n").arg(PageSide).arg(Resolution);
    const QString loadBefore = loadAverage();

    ChainScans jpeg(scanner, WithoutStatusWindow);
    ChainScans jpegWithWindow(scanner, WithStatusWindow);
    ChainScans raw(scanner, Uncompressed);
    std::vector<PageFloor> floors;
    for (int run = 0; run < runs; ++run) {
        if (const std::optional<PageFloor> floor = floorInOwnProcess())
            floors.push_back(*floor);
        jpeg.scanOnce();
        jpegWithWindow.scanOnce();
        raw.scanOnce();
    }
    if (floors.empty()) {
        std::fprintf(stderr, "the floor could not be measured\n");
        return 1;
    }

    const double pageBytes = static_cast<double>(floors.front().pageBytes);
    std::printf("page: %dx%d 24-bit at %d dpi, %.0f bytes (%.1f MiB); JPEG quality %d; median of %d runs\n", PageSide,
                PageSide, Resolution, pageBytes, pageBytes / MiB, JpegQuality, runs);
    std::printf("load average: %s before, %s after\n\n", qPrintable(loadBefore), qPrintable(loadAverage()));
    printFloor(floors);
    const double floor = medianOf<PageFloor>(floors, [](const PageFloor &f) { return f.touched.total(); });
    const double firstTouchFloor =
        medianOf<PageFloor>(floors, [](const PageFloor &f) { return f.firstTouch.total(); });
    printChain("JPEG through the chain (compressionMethod 2, no status window):", jpeg, pageBytes);
    printRatio("  chain / floor:", jpeg.enableToPage(), floor, " (target: within 1.30)");
    printRatio("  chain / first-touch floor:", jpeg.enableToPage(), firstTouchFloor, "");
    printChain("JPEG with the status window (compressionMethod 1):", jpegWithWindow, pageBytes);
    printRatio("  chain / floor:", jpegWithWindow.enableToPage(), floor, "");
    printRatio("  chain / first-touch floor:", jpegWithWindow.enableToPage(), firstTouchFloor, "");
    std::printf("\n");
    const double rawCopy = medianOf<PageFloor>(floors, [](const PageFloor &f) { return f.rawCopying; });
    // The chain makes the page too, which no copy saves.
    const double madeAndCopied =
        medianOf<PageFloor>(floors, [](const PageFloor &f) { return f.touched.producing + f.rawCopying; });
    std::printf("raw copy of the page's bytes over a socket pair: %8.1f ms\n", rawCopy);
    std::printf("making the pixels and that copy:                 %8.1f ms\n", madeAndCopied);
    printChain("uncompressed through the chain (compressionMethod 0):", raw, pageBytes);
    printRatio("  chain / raw copy:", raw.enableToPage(), rawCopy, "");
    printRatio("  chain / making and copying:", raw.enableToPage(), madeAndCopied, "");
    return jpeg.failed || jpegWithWindow.failed || raw.failed ? 1 : 0;
}
