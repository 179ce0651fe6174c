#pragma once

#include "pageimage.h"
#include "twain/twaintypes.h"

#include <array>
#include <set>
#include <string>
#include <vector>

// What the test scanner is told to be and do, from its settings file (see
// TWAIN.md beside the stand-ins). Every value is checked; a missing or bad one
// keeps its default.
struct ScannerSettings
{
    std::string manufacturer = "ZQN stand-ins";
    std::string productFamily = "Test scanner";
    std::string productName = "ZQN Test Scanner";
    std::string versionInfo = "1.0";
    TW_UINT16 pixelType = TWPT_RGB;
    // The depth of that pixel type: 1 (BW), 4 or 8 (GRAY), 24 or 32 (RGB).
    int bitDepth = 24;
    int width = 850;
    int height = 1100;
    PageImage::BwColours bwColours = PageImage::BlackAndWhite;
    int resolution = 100;
    int pages = 1;
    std::vector<TW_UINT16> transferMechanisms{TWSX_NATIVE};
    std::set<std::array<TW_UINT32, 3>> failingTriplets;
    // Calls that never return: each runs a message loop of its own for ever,
    // as a dialog of the source that nobody closes.
    std::set<std::array<TW_UINT32, 3>> hangingTriplets;
    TW_UINT16 failCondition = TWCC_BUMMER;
    std::set<int> cancelledPages;
    bool closeRequestAfterLastPage = true;
    // The file to which every call is appended as a line; none when empty.
    std::string callLog;
    // The default file of file transfers in place of "TWAIN.BMP" in the
    // temporary folder, which a transfer to it leaves unwritten; none when empty.
    std::string unwrittenDefaultFile;

    // The file beside the library with its name and ".ini", else the file that
    // ZQN_TESTSCANNER_SETTINGS names; the defaults without either.
    static ScannerSettings load();
    static ScannerSettings read(const std::string &file);
};
