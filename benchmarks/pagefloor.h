#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>

class PageImage;

// What a page costs at the least, without a chain: the test scanner's page made
// as its native transfer hands it over, encoded and decoded by the TIFF codec
// that the worker and the virtual data source use, and its compressed bytes
// copied once over a socket pair; beside it, the page's raw bytes copied once.
// Times in milliseconds.
struct PageFloor
{
    double producing = 0;
    double encoding = 0;
    double decoding = 0;
    double copying = 0;
    double rawCopying = 0;
    std::size_t pageBytes = 0;
    std::size_t compressedBytes = 0;

    double total() const { return producing + encoding + decoding + copying; }

    // Measured in this process; none when a step failed. Every page lands in
    // memory untouched before, as in the chain's processes, which start afresh.
    static std::optional<PageFloor> measure(const PageImage &page, std::uint8_t jpegQuality);

    // One line of text, to come back from a process of its own.
    QString toLine() const;
    static std::optional<PageFloor> fromLine(const QString &line);
};
