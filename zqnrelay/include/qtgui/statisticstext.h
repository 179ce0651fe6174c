#pragma once

#include <QString>
#include <cstdint>

// The texts of the window's statistics and settings.
namespace statisticstext {

// Bytes of the last second: "512 B/s", "1.001 KB/s", "3.5 MB/s".
QString rateText(std::uint32_t bytesPerSecond);
// Bytes since the last reset: "1024 B", "1.001 KB", "1024 MB", "4 GB".
QString totalText(std::uint64_t bytes);
// The gzip level with what it means at the ends of its range: "-1 (auto)",
// "0 (uncompressed)", "5", "9 (best)".
QString gzipLevelText(int level);

} // namespace statisticstext
