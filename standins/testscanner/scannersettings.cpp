/*
 * Turns an INI file into a ScannerSettings. read() starts from an object that holds the defaults
 * and replaces them value by value; the helpers above it each parse one kind of entry and fall
 * back when it is unusable, so a bad entry costs only itself. load() merely chooses the file and
 * passes it to read(). Nothing is kept between calls.
 */
#include "scannersettings.h"

#include "platform/knownfolders.h"
#include "platform/module.h"

#include <QFileInfo>
#include <QSettings>
#include <algorithm>

namespace {

int boundedNumber(const QSettings &settings, const char *key, int fallback, int least, int most)
{
    // Base 0 also takes 0x-hexadecimal, and reads a leading 0 as octal, so "010" is 8. A number
    // out of range is not clamped: a Width of 20000 gives the fallback, as does a missing key,
    // whose empty text is no number.
    bool ok = false;
    const int value = settings.value(key).toString().toInt(&ok, 0);
    return ok && value >= least && value <= most ? value : fallback;
}

std::string identityText(const QSettings &settings, const char *key, const std::string &fallback)
{
    // Only a missing key gives the fallback; an entry that is there but empty makes the field
    // empty. The length limit below counts UTF-8 bytes, not characters.
    if (!settings.contains(key))
        return fallback;
    // All of the field: a text of 34 bytes leaves out the NUL.
    return settings.value(key).toString().toUtf8().left(sizeof(TW_STR32)).toStdString();
}

QStringList listValue(const QSettings &settings, const char *key)
{
    // One item reads as a text, several as a list.
    return settings.value(key).toStringList();
}

// A pixel type with its depth: BW (1 bit), GRAY4, GRAY (8), RGB (24), RGBA (32).
void readPixelType(const QSettings &settings, ScannerSettings &result)
{
    const QString name = settings.value("PixelType").toString().toUpper();
    const struct
    {
        const char *name;
        TW_UINT16 pixelType;
        int bitDepth;
    } known[] = {{"BW", TWPT_BW, 1}, {"GRAY4", TWPT_GRAY, 4}, {"GRAY", TWPT_GRAY, 8}, {"RGB", TWPT_RGB, 24},
                 {"RGBA", TWPT_RGB, 32}};
    // Type and depth are set together, so they always fit each other. An unknown or missing name
    // matches nothing and leaves both at their defaults.
    for (const auto &type : known) {
        if (name == type.name) {
            result.pixelType = type.pixelType;
            result.bitDepth = type.bitDepth;
        }
    }
}

// Two colours, each "RRGGBB" in hexadecimal.
PageImage::BwColours colourPair(const QSettings &settings, const char *key, const PageImage::BwColours &fallback)
{
    const QStringList texts = listValue(settings, key);
    PageImage::BwColours colours{};
    // One flag carries the whole check: a wrong count, a text that is no number or one without
    // exactly six characters ends the loop, and then neither colour is used.
    bool ok = texts.size() == 2;
    for (int i = 0; ok && i < 2; ++i) {
        const QString text = texts[i].trimmed();
        const uint rgb = text.toUInt(&ok, 16);
        ok = ok && text.size() == 6;
        // The low byte is blue, which RGBQUAD holds first: "FF8000" becomes blue 0, green 128, red
        // 255.
        colours[i] = {static_cast<std::uint8_t>(rgb), static_cast<std::uint8_t>(rgb >> 8),
                      static_cast<std::uint8_t>(rgb >> 16), 0};
    }
    return ok ? colours : fallback;
}

std::vector<TW_UINT16> mechanisms(const QSettings &settings, std::vector<TW_UINT16> fallback)
{
    std::vector<TW_UINT16> offered;
    for (const QString &name : listValue(settings, "TransferMechanisms")) {
        const QString upper = name.trimmed().toUpper();
        // 0xFFFF marks a name that is not known; it is skipped without spoiling the rest of the
        // list.
        const TW_UINT16 mechanism = upper == "NATIVE"   ? TWSX_NATIVE
                                    : upper == "MEMORY" ? TWSX_MEMORY
                                    : upper == "FILE"   ? TWSX_FILE
                                                        : 0xFFFF;
        // The order of the list is kept and repeats are dropped: "File, file, scan" offers file
        // transfer alone. With nothing usable the fallback stands.
        if (mechanism != 0xFFFF && std::find(offered.begin(), offered.end(), mechanism) == offered.end())
            offered.push_back(mechanism);
    }
    return offered.empty() ? fallback : offered;
}

// "DG/DAT/MSG", each number decimal or 0x-hexadecimal.
std::set<std::array<TW_UINT32, 3>> triplets(const QSettings &settings, const char *key)
{
    std::set<std::array<TW_UINT32, 3>> result;
    for (const QString &text : listValue(settings, key)) {
        const QStringList parts = text.trimmed().split('/');
        std::array<TW_UINT32, 3> triplet{};
        bool ok = parts.size() == 3;
        // "1/0x3/0x401" gives {1, 3, 1025}. The loop stops at the first part that is no number,
        // and such an entry is left out while the others still count.
        for (int i = 0; ok && i < 3; ++i)
            triplet[i] = parts[i].trimmed().toUInt(&ok, 0);
        if (ok)
            result.insert(triplet);
    }
    return result;
}

std::set<int> pageNumbers(const QSettings &settings)
{
    std::set<int> result;
    for (const QString &text : listValue(settings, "CancelPages")) {
        bool ok = false;
        const int page = text.trimmed().toInt(&ok);
        // Pages count from 1, so 0 and negative numbers could match none.
        if (ok && page > 0)
            result.insert(page);
    }
    return result;
}

} // namespace

ScannerSettings ScannerSettings::load()
{
    // The address of a function in this library finds the library's own path, not that of the
    // application that loaded it. load() is static, so its address can be cast like that of a
    // plain function.
    const auto library = platform::modulePathOf(reinterpret_cast<const void *>(&ScannerSettings::load));
    if (library) {
        const QFileInfo beside(QString::fromStdString(*library));
        // completeBaseName() drops only the last suffix: "a.b.ds" looks for "a.b.ini".
        const QString own = beside.path() + '/' + beside.completeBaseName() + ".ini";
        if (QFileInfo::exists(own))
            return read(own.toStdString());
    }
    if (const auto named = platform::environmentFolder("ZQN_TESTSCANNER_SETTINGS"))
        return read(*named);
    return {};
}

ScannerSettings ScannerSettings::read(const std::string &file)
{
    const QSettings settings(QString::fromStdString(file), QSettings::IniFormat);
    ScannerSettings result;
    result.manufacturer = identityText(settings, "Manufacturer", result.manufacturer);
    result.productFamily = identityText(settings, "ProductFamily", result.productFamily);
    result.productName = identityText(settings, "ProductName", result.productName);
    result.versionInfo = identityText(settings, "VersionInfo", result.versionInfo);
    readPixelType(settings, result);
    result.width = boundedNumber(settings, "Width", result.width, 1, 10000);
    result.height = boundedNumber(settings, "Height", result.height, 1, 10000);
    result.bwColours = colourPair(settings, "BwColours", result.bwColours);
    result.resolution = boundedNumber(settings, "Resolution", result.resolution, 1, 9600);
    // 0 is allowed here, unlike for the sizes: a scanner without pages asks to be closed as soon
    // as it is enabled.
    result.pages = boundedNumber(settings, "Pages", result.pages, 0, 10000);
    result.transferMechanisms = mechanisms(settings, result.transferMechanisms);
    result.failingTriplets = triplets(settings, "FailTriplets");
    result.hangingTriplets = triplets(settings, "HangTriplets");
    result.failCondition =
        static_cast<TW_UINT16>(boundedNumber(settings, "FailCondition", result.failCondition, 0, 0xFFFF));
    result.cancelledPages = pageNumbers(settings);
    result.closeRequestAfterLastPage = settings.value("CloseRequestAfterLastPage", true).toBool();
    result.callLog = settings.value("CallLog").toString().toStdString();
    result.unwrittenDefaultFile = settings.value("UnwrittenDefaultFile").toString().toStdString();
    return result;
}
