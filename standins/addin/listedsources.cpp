/*
 * Turns the text output of a lister program into source records. `runLister` collects the output,
 * and `listedSources` walks it line by line with at most one open record, which a start line opens
 * and an end line completes. Lines between the two go through `setField`, which looks up the key
 * in a table of setters or fills the identifier.
 */
#include "listedsources.h"

#include <QList>
#include <QProcess>
#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>

namespace {

using Source = AddinConfig::Source;
using FieldSetter = std::function<void(TW_IDENTITY &, const QByteArray &)>;

// The longest that `runLister` blocks its caller for the lister to finish before it throws.
constexpr int ListerTimeoutMs = 30000;
const QByteArray LinePrefix = QByteArrayLiteral("ZQNDSLIST:");

// The bytes between the quotes, as many as the field holds.
void setQuoted(TW_STR32 &field, const QByteArray &value)
{
    // Drops the first and last byte without looking at them: a quoted Abc is 5 bytes long, and the
    // 3 from index 1 on are kept.
    const QByteArray inner = value.mid(1, value.size() - 2);
    // The field comes by reference, so sizeof is the whole array and not a pointer. Zeroing it
    // first pads a short value with zeros.
    std::memset(field, 0, sizeof field);
    std::memcpy(field, inner.constData(), std::min(static_cast<std::size_t>(inner.size()), sizeof field));
}

TW_UINT16 number16(const QByteArray &value)
{
    // Text that is no number, or one above 65535, gives 0.
    return value.toUShort();
}

const std::map<QByteArray, FieldSetter> &identitySetters()
{
    // Built at the first call and shared by later ones. The keys must match the lister's spelling
    // exactly.
    static const std::map<QByteArray, FieldSetter> setters{
        {"IDENTITY_ID", [](TW_IDENTITY &i, const QByteArray &v) { i.Id = v.toUInt(); }},
        {"IDENTITY_MANU", [](TW_IDENTITY &i, const QByteArray &v) { setQuoted(i.Manufacturer, v); }},
        {"IDENTITY_PF", [](TW_IDENTITY &i, const QByteArray &v) { setQuoted(i.ProductFamily, v); }},
        {"IDENTITY_PN", [](TW_IDENTITY &i, const QByteArray &v) { setQuoted(i.ProductName, v); }},
        {"IDENTITY_PROTMAJOR", [](TW_IDENTITY &i, const QByteArray &v) { i.ProtocolMajor = number16(v); }},
        {"IDENTITY_PROTMINOR", [](TW_IDENTITY &i, const QByteArray &v) { i.ProtocolMinor = number16(v); }},
        // Written as a signed number: a value with the top bit set is negative.
        {"IDENTITY_SG",
         [](TW_IDENTITY &i, const QByteArray &v) { i.SupportedGroups = static_cast<TW_UINT32>(v.toInt()); }},
        {"IDENTITY_VERSION_CONTRY", [](TW_IDENTITY &i, const QByteArray &v) { i.Version.Country = number16(v); }},
        {"IDENTITY_VERSION_INFO", [](TW_IDENTITY &i, const QByteArray &v) { setQuoted(i.Version.Info, v); }},
        {"IDENTITY_VERSION_LANG", [](TW_IDENTITY &i, const QByteArray &v) { i.Version.Language = number16(v); }},
        {"IDENTITY_VERSION_MAJOR", [](TW_IDENTITY &i, const QByteArray &v) { i.Version.MajorNum = number16(v); }},
        {"IDENTITY_VERSION_MINOR", [](TW_IDENTITY &i, const QByteArray &v) { i.Version.MinorNum = number16(v); }},
    };
    return setters;
}

// "a:b:...:p", sixteen bytes in decimal.
void setIdentifier(Source &source, const QByteArray &value)
{
    // Missing numbers leave their bytes as they were, zero in a new source, and numbers past the
    // sixteenth are ignored: "1:2:3" sets the first three bytes only.
    const QList<QByteArray> bytes = value.split(':');
    for (std::size_t i = 0; i < source.identifier.size() && i < static_cast<std::size_t>(bytes.size()); ++i)
        source.identifier[i] = static_cast<std::uint8_t>(bytes[static_cast<int>(i)].toUInt());
}

void setField(Source &source, const QByteArray &entry)
{
    // Split at the first colon only, so a value may hold more of them: "IDENTITY_ID:7" gives the
    // value "7", "MD5_ID:1:2" the value "1:2".
    const int colon = entry.indexOf(':');
    const QByteArray key = entry.left(colon);
    const QByteArray value = entry.mid(colon + 1);
    if (key == "MD5_ID") {
        setIdentifier(source, value);
        return;
    }
    const auto setter = identitySetters().find(key);
    // An entry without a colon or with an unknown key changes nothing, so the lister may write
    // keys that the table lacks.
    if (colon > 0 && setter != identitySetters().end())
        setter->second(source.identity, value);
}

} // namespace

std::vector<Source> listedSources(const QByteArray &listing, std::uint32_t firstRemoteId)
{
    std::vector<Source> sources;
    // Empty outside a block, where entries are dropped. A block without its end line is never
    // added, and a second start line discards it.
    std::optional<Source> current;
    for (QByteArray line : listing.split('\n')) {
        // Without this, a listing with CRLF line ends would never match the start and end entries
        // below.
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.startsWith(LinePrefix))
            continue;
        const QByteArray entry = line.mid(LinePrefix.size());
        if (entry == "IDENTITY_START") {
            // Ids count completed sources only, so they have no gaps: from 100 on, the first two
            // get 100 and 101, even if a block between them was cut short.
            current = Source{firstRemoteId + static_cast<std::uint32_t>(sources.size()), {}, {}};
        } else if (entry == "IDENTITY_END" && current) {
            sources.push_back(*current);
            current.reset();
        } else if (current) {
            setField(*current, entry);
        }
    }
    return sources;
}

QByteArray runLister(const QString &program)
{
    QProcess lister;
    // The lister's error output goes to our own, so it cannot mix with the lines to be parsed.
    lister.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    lister.start(program, QStringList());
    // A program that cannot be started fails here too. The exit code is not looked at, so a lister
    // that returns non-zero still counts.
    if (!lister.waitForFinished(ListerTimeoutMs) || lister.exitStatus() != QProcess::NormalExit)
        throw std::invalid_argument("the lister " + program.toStdString() + " did not run to its end");
    return lister.readAllStandardOutput();
}
