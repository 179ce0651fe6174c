/*
 * Takes the DSM through load, open, enumeration, close and unload, and turns each identity that
 * comes back through onDataSourceIdentity into a block of prefixed text lines. The filter runs
 * before the first line is written, so a source gives a whole block or nothing.
 */
#include "lister/dsquerier.h"

#include "twain/twainstring.h"
#include "utilities/datasourceidentifier.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

constexpr std::string_view LinePrefix = "ZQNDSLIST:";
constexpr std::string_view VirtualSourcePrefix = "[zqn] ";

// Only the given text is folded, and only A to Z, so the prefix must be passed in lower case.
// "[ZQN] Scan" matches "[zqn] ", but "[ZQN]" alone does not: it has five characters against six.
// The size test must come first, because std::equal reads as many characters of the text as the
// prefix has.
bool startsWithIgnoringCase(std::string_view text, std::string_view lowerPrefix)
{
    return text.size() >= lowerPrefix.size()
           && std::equal(lowerPrefix.begin(), lowerPrefix.end(), text.begin(), [](char wanted, char given) {
                  return wanted == (given >= 'A' && given <= 'Z' ? static_cast<char>(given - 'A' + 'a') : given);
              });
}

// Decimal numbers without padding, so the bytes 10, 0 and 255 become "10:0:255". The test for
// empty text keeps a colon from leading.
std::string identifierText(const DataSourceIdentifier &identifier)
{
    std::string text;
    for (const std::uint8_t byte : identifier)
        text += (text.empty() ? "" : ":") + std::to_string(byte);
    return text;
}

} // namespace

DSQuerier::DSQuerier(std::ostream &output)
    : m_output(output)
{}

void DSQuerier::listDataSources()
{
    if (!loadDSM(QStringLiteral("twain_32.dll")))
        return;
    // Closing belongs to a successful open only, while unloading follows on both paths, because
    // the library is loaded by then.
    if (openDSM()) {
        getDataSources();
        closeDSM();
    }
    // Refuses, and says so, when the DSM would not close.
    unloadDSM();
}

void DSQuerier::onDataSourceIdentity(TW_IDENTITY identity)
{
    if (isListed(identity))
        writeBlock(identity);
}

bool DSQuerier::isListed(const TW_IDENTITY &identity) const
{
    const std::string_view name = twainString(identity.ProductName);
    // A source without a product name is left out even when all are asked for.
    return !name.empty() && (m_listAll || !startsWithIgnoringCase(name, VirtualSourcePrefix));
}

// The caller reads these lines by their keys, in this order, the misspelt
// "CONTRY" included.
void DSQuerier::writeBlock(const TW_IDENTITY &identity)
{
    writeLine("IDENTITY_START");
    writeLine("IDENTITY_ID:", std::to_string(identity.Id));
    writeQuotedLine("IDENTITY_MANU:", identity.Manufacturer);
    writeQuotedLine("IDENTITY_PF:", identity.ProductFamily);
    writeQuotedLine("IDENTITY_PN:", identity.ProductName);
    writeLine("IDENTITY_PROTMAJOR:", std::to_string(identity.ProtocolMajor));
    writeLine("IDENTITY_PROTMINOR:", std::to_string(identity.ProtocolMinor));
    // Printed as a signed number: a value with the top bit set comes out negative, 0x80000003 as
    // -2147483645.
    writeLine("IDENTITY_SG:", std::to_string(static_cast<std::int32_t>(identity.SupportedGroups)));
    writeLine("IDENTITY_VERSION_CONTRY:", std::to_string(identity.Version.Country));
    writeQuotedLine("IDENTITY_VERSION_INFO:", identity.Version.Info);
    writeLine("IDENTITY_VERSION_LANG:", std::to_string(identity.Version.Language));
    writeLine("IDENTITY_VERSION_MAJOR:", std::to_string(identity.Version.MajorNum));
    writeLine("IDENTITY_VERSION_MINOR:", std::to_string(identity.Version.MinorNum));
    writeLine("MD5_ID:", identifierText(dataSourceIdentifier(identity)));
    writeLine("IDENTITY_END");
}

// CR LF whatever the platform, and each line flushed: the caller reads while
// the lister still runs.
void DSQuerier::writeLine(std::string_view key, std::string_view value)
{
    // The colon after a key is part of the key, so "IDENTITY_ID:" with "7" gives
    // "ZQNDSLIST:IDENTITY_ID:7", while the start and end keys have none.
    m_output << LinePrefix << key << value << "\r\n" << std::flush;
}

// The bytes as the source gave them, unescaped.
void DSQuerier::writeQuotedLine(std::string_view key, const TW_STR32 &text)
{
    writeLine(key, "'" + std::string(twainString(text)) + "'");
}
