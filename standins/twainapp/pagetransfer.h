#pragma once

#include "twain/twaintypes.h"

#include <functional>
#include <ostream>
#include <string>

// The pages of one transfer-ready, taken with one mechanism and saved in a
// folder as "page<N>" with the form of the mechanism: ".bmp" for native (the
// DIB behind a BMP file header) and file transfers (written by the source),
// ".raw" for memory transfers (the strips' rows one after the other). Each page
// is printed as "page <N>: <width>x<height> <bits>-bit, <bytes> bytes in <path>".
class PageTransfer
{
public:
    // One triplet to the source, printed by the application.
    using SourceCall =
        std::function<TW_UINT16(const char *label, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF data)>;

    PageTransfer(SourceCall call, TW_UINT16 mechanism, std::string folder, std::ostream &out);

    // Takes pages until none is pending; false when a transfer fails or the
    // source ends the pages early. `pending` is then what the source still holds.
    bool run(TW_UINT16 &pending);

private:
    // Takes the page with the mechanism and saves it at `path`; false when it could not.
    bool transferPage(const std::string &path);
    bool nativePage(const std::string &path);
    bool memoryPage(const std::string &path);
    bool filePage(const std::string &path);

    SourceCall m_call;
    TW_UINT16 m_mechanism;
    std::string m_folder;
    std::ostream &m_out;
};
