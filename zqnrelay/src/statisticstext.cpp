/*
 * Turns transfer rates, byte totals and compression levels into display text, with units in steps
 * of 1024.
 */
#include "qtgui/statisticstext.h"

namespace statisticstext {

namespace {

constexpr std::uint64_t KiB = 1024;
constexpr std::uint64_t MiB = KiB * 1024;
constexpr std::uint64_t GiB = MiB * 1024;

// Four significant digits without trailing zeros: 1536 in units of KiB gives "1.5".
QString scaled(std::uint64_t value, std::uint64_t unit)
{
    return QString::number(static_cast<double>(value) / static_cast<double>(unit), 'g', 4);
}

} // namespace

// A unit is used only above its own size: 1024 gives "1024 B/s", 1536 gives "1.5 KB/s". A 32-bit
// rate stays below 4 GiB, so MB/s is the largest unit.
QString rateText(std::uint32_t bytesPerSecond)
{
    if (bytesPerSecond > MiB)
        return scaled(bytesPerSecond, MiB) + QStringLiteral(" MB/s");
    if (bytesPerSecond > KiB)
        return scaled(bytesPerSecond, KiB) + QStringLiteral(" KB/s");
    return QString::number(bytesPerSecond) + QStringLiteral(" B/s");
}

QString totalText(std::uint64_t bytes)
{
    if ((bytes >> 32) != 0 || bytes > GiB)
        return scaled(bytes, GiB) + QStringLiteral(" GB");
    if (bytes > MiB)
        return scaled(bytes, MiB) + QStringLiteral(" MB");
    if (bytes > KiB)
        return scaled(bytes, KiB) + QStringLiteral(" KB");
    return QString::number(bytes) + QStringLiteral(" B");
}

QString gzipLevelText(int level)
{
    switch (level) {
    case -1:
        return QStringLiteral("-1 (auto)");
    case 0:
        return QStringLiteral("0 (uncompressed)");
    case 9:
        return QStringLiteral("9 (best)");
    default:
        return QString::number(level);
    }
}

} // namespace statisticstext
