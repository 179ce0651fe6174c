/*
 * Derives an identifier for a TWAIN data source on this machine. The address of the chosen network
 * adapter, the manufacturer, the product family and the product name are joined in this order
 * without separators, encoded as UTF-8 and hashed with MD5; the start of the digest is the
 * identifier. A change to the order, the address format or the choice of adapter changes the
 * identifiers.
 */
#include "utilities/datasourceidentifier.h"

#include "platform/adaptersinfo.h"
#include "twain/twainstring.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <limits>

namespace {

constexpr std::size_t EthernetAddressLength = 6;

bool qualifies(const platform::AdapterInfo &adapter)
{
    // The description is searched with regard to case, and the word rules an adapter out wherever
    // it stands.
    return adapter.type == platform::MIB_IF_TYPE_ETHERNET && adapter.addressLength == EthernetAddressLength
           && adapter.description.find("Microsoft") == std::string::npos;
}

// Strictly lower wins, so the first of equal indexes stays and an index of
// 0xFFFFFFFF is never taken.
const platform::AdapterInfo *chosenAdapter(const std::vector<platform::AdapterInfo> &adapters)
{
    // Points into the caller's vector and is valid only as long as that is; it stays null when no
    // adapter qualifies.
    const platform::AdapterInfo *chosen = nullptr;
    std::uint32_t bestIndex = std::numeric_limits<std::uint32_t>::max();
    for (const platform::AdapterInfo &adapter : adapters) {
        if (adapter.comboIndex < bestIndex && qualifies(adapter)) {
            chosen = &adapter;
            bestIndex = adapter.comboIndex;
        }
    }
    return chosen;
}

std::string addressText(const platform::AdapterInfo &adapter)
{
    std::string text;
    for (std::size_t i = 0; i < EthernetAddressLength; ++i) {
        // Room for two digits and the terminating zero. Leading zeros are kept, so the bytes 2, 10
        // and 255 give 02:0A:FF.
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", adapter.address[i]);
        text += (i == 0 ? "" : ":") + std::string(pair);
    }
    return text;
}

// Each part is decoded on its own: a byte-order mark opening a field is dropped,
// and every byte that is not valid UTF-8 becomes U+FFFD.
QString decoded(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

} // namespace

bool getMacAddressText(std::string &text)
{
    const auto adapters = platform::adaptersInfo();
    if (!adapters)
        return false;
    const platform::AdapterInfo *adapter = chosenAdapter(*adapters);
    if (adapter == nullptr)
        return false;
    text = addressText(*adapter);
    return true;
}

void getMd5(std::uint8_t (&digest)[16], const std::uint8_t *bytes, std::size_t count)
{
    QCryptographicHash hash(QCryptographicHash::Md5);
    hash.addData(reinterpret_cast<const char *>(bytes), static_cast<int>(count));
    const QByteArray result = hash.result();
    std::copy_n(result.constData(), sizeof digest, digest);
}

DataSourceIdentifier dataSourceIdentifier(const TW_IDENTITY &identity)
{
    std::string address;
    // The result can be ignored, since a failure leaves the text untouched: the address is then
    // empty and the identifier rests on the TWAIN names alone.
    getMacAddressText(address);
    const QByteArray text = (decoded(address) + decoded(twainString(identity.Manufacturer))
                             + decoded(twainString(identity.ProductFamily)) + decoded(twainString(identity.ProductName)))
                                .toUtf8();
    std::uint8_t digest[16];
    getMd5(digest, reinterpret_cast<const std::uint8_t *>(text.constData()), static_cast<std::size_t>(text.size()));
    DataSourceIdentifier identifier;
    // The identifier can be at most as long as the digest, 16 bytes.
    std::copy_n(digest, identifier.size(), identifier.begin());
    return identifier;
}
