#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>

class PageImage;

// The steps of the least work that a scanned page needs, in milliseconds: the
// test scanner's page made as its native transfer hands it over, encoded and
// decoded by the TIFF codec that the worker and the virtual data source use,
// and its compressed bytes copied once over a socket pair.
struct FloorSteps
{
    double producing = 0;
    double encoding = 0;
    double decoding = 0;
    double copying = 0;

    double total() const { return producing + encoding + decoding + copying; }
};

// What a page costs at the least, without a chain, measured twice in one
// process of its own. First as the chain's processes meet the page, in memory
// never touched before (the floor as it was measured at first); then in
// memory that the same work has touched already: the limit of the work, which
// leaves out what a process pays for the first touch of its memory. Beside
// them, the page's raw bytes copied once, into memory already touched.
struct PageFloor
{
    FloorSteps firstTouch;
    FloorSteps touched;
    double rawCopying = 0;
    std::size_t pageBytes = 0;
    std::size_t compressedBytes = 0;

    // Measured in this process, which must not have touched a page before;
    // none when a step failed.
    static std::optional<PageFloor> measure(const PageImage &page, std::uint8_t jpegQuality);

    // One line of text, to come back from a process of its own.
    QString toLine() const;
    static std::optional<PageFloor> fromLine(const QString &line);
};
