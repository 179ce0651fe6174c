/*
 * Turns the command line into a filled configuration in one pass. fromArguments declares the
 * options, parses them and stores the plain values itself, while the helpers above it convert the
 * structured ones and reject malformed text with std::invalid_argument. Order counts in two
 * places: sources take consecutive ids as they are appended, and the answer options append packets
 * to a list per triplet type. The part counts and notifications are maps with one value for a
 * type, so there a later option replaces an earlier one.
 */
#include "addinconfig.h"

#include "listedsources.h"
#include "packet/basepacket.h"
#include "support/wirebytes.h"

#include <QByteArray>
#include <QCommandLineParser>
#include <QCryptographicHash>
#include <QFile>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

namespace {

// The client's own ids start far from the relay's local ids (1, 2, ...), so a
// relay that forgot to substitute one is caught at once.
constexpr std::uint32_t FirstRemoteId = 101;

// Cuts the UTF-8 text to one byte less than the field, so a terminating zero always remains. The
// field is cleared first, which leaves zeros behind a short name instead of old bytes.
void copyName(TW_STR32 &target, const QString &text)
{
    const QByteArray bytes = text.toUtf8().left(sizeof(TW_STR32) - 1);
    std::memset(target, 0, sizeof(TW_STR32));
    std::memcpy(target, bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// "Manufacturer/Family/Product", as the identifier is made from those three
// (no network card here, so its address part is empty).
AddinConfig::Source sourceFrom(const QString &description, std::uint32_t remoteId)
{
    // split keeps empty parts: "A//C" has three and passes with an empty family, while "A/B"
    // throws. A name can therefore not contain a slash itself.
    const QStringList parts = description.split(QLatin1Char('/'));
    if (parts.size() != 3)
        throw std::invalid_argument("--source needs Manufacturer/Family/Product");
    AddinConfig::Source source{remoteId, {}, {}};
    source.identity.Id = remoteId;
    source.identity.Version.MajorNum = 1;
    source.identity.ProtocolMajor = 2;
    source.identity.ProtocolMinor = 4;
    copyName(source.identity.Manufacturer, parts[0]);
    copyName(source.identity.ProductFamily, parts[1]);
    copyName(source.identity.ProductName, parts[2]);
    // The digest is taken from the full texts, not from the names as cut by copyName, and joined
    // without the slashes: "A/B/C" hashes "ABC". MD5 gives 16 bytes, exactly the size of the
    // identifier, and the same description gives the same identifier in each run.
    const QByteArray digest = QCryptographicHash::hash(parts.join(QString()).toUtf8(), QCryptographicHash::Md5);
    std::memcpy(source.identifier.data(), digest.constData(), source.identifier.size());
    return source;
}

std::array<std::uint16_t, 4> versionFrom(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        throw std::invalid_argument("--client-version needs four numbers");
    std::array<std::uint16_t, 4> version{};
    for (std::size_t i = 0; i < version.size(); ++i)
        version[i] = static_cast<std::uint16_t>(parts[static_cast<int>(i)].toUInt());
    return version;
}

// "TRIPLETTYPE=HEXBYTES": each call adds one packet to the list of its type, so repeated options
// build an answer of several packets. "259=" is valid and adds a packet with an empty payload.
void addAnswer(AddinConfig &config, const QString &script)
{
    const int separator = script.indexOf(QLatin1Char('='));
    bool isNumber = false;
    // Base 0 takes the type as decimal or with a prefix, so "259" and "0x103" are the same.
    // Without a '=' the separator is -1 and left() returns the whole text, which could still be a
    // number; hence the separate test for a negative separator.
    const std::uint32_t type = script.left(separator).toUInt(&isNumber, 0);
    if (separator < 0 || !isNumber || type > 0xFFFF)
        throw std::invalid_argument("--answer needs TRIPLETTYPE=HEXBYTES");
    const QByteArray payload = QByteArray::fromHex(script.mid(separator + 1).toLatin1());
    config.scriptedAnswers[type].emplace_back(payload.begin(), payload.end());
}

// "TRIPLETTYPE=NUMBER", the number at most `largest`; throws `usage` when it is not.
std::pair<std::uint32_t, std::uint32_t> typeAndNumber(const QString &text, std::uint32_t largest, const char *usage)
{
    const QStringList parts = text.split(QLatin1Char('='));
    bool typeIsNumber = false;
    bool numberIsNumber = false;
    // value() gives an empty string for a missing part, and that does not convert, so the number
    // of parts can be checked afterwards together with the rest. "259" and "259=1=2" both throw.
    const std::uint32_t type = parts.value(0).toUInt(&typeIsNumber, 0);
    const std::uint32_t number = parts.value(1).toUInt(&numberIsNumber, 0);
    if (parts.size() != 2 || !typeIsNumber || !numberIsNumber || type > 0xFFFF || number > largest)
        throw std::invalid_argument(usage);
    return {type, number};
}

// "TRIPLETTYPE=FILE": the payload is the file's bytes, for answers too long
// for a command line.
void addAnswerFile(AddinConfig &config, const QString &script)
{
    const int separator = script.indexOf(QLatin1Char('='));
    bool isNumber = false;
    const std::uint32_t type = script.left(separator).toUInt(&isNumber, 0);
    // Everything behind the first '=' is the path, so a path may contain that character too. The
    // file is opened last in the condition below, and so only once the type has proved valid.
    QFile file(script.mid(separator + 1));
    if (separator < 0 || !isNumber || type > 0xFFFF || !file.open(QIODevice::ReadOnly))
        throw std::invalid_argument("--answer-file needs TRIPLETTYPE=FILE of a file that can be read");
    const QByteArray payload = file.readAll();
    config.scriptedAnswers[type].emplace_back(payload.begin(), payload.end());
}

// The upper limit keeps the count within an int for the cast. Zero is refused because writeParts
// would then leave out the reply altogether.
void addParts(AddinConfig &config, const QString &parts)
{
    const auto [type, count] =
        typeAndNumber(parts, std::numeric_limits<int>::max(), "--parts needs TRIPLETTYPE=COUNT");
    if (count < 1)
        throw std::invalid_argument("--parts needs TRIPLETTYPE=COUNT");
    config.answerParts[type] = static_cast<int>(count);
}

// An answer of `length` payload bytes, too long to be written out as hex.
void addAnswerLength(AddinConfig &config, const QString &answerLength)
{
    // The header is taken off the limit, so that header and payload together still fit the longest
    // packet.
    const auto [type, length] = typeAndNumber(answerLength, quillmere::packet::MaxPacketLength - wire::HeaderLength,
                                              "--answer-length needs TRIPLETTYPE=BYTES");
    std::vector<std::uint8_t> payload(length);
    // A pattern in which displaced data shows. The first term repeats every 256 bytes, and the
    // second adds one for each 4096 bytes: byte 0 is 0, byte 1 is 7, and byte 4096 is 1, not 0
    // again. Blocks of 4096 bytes that change places are thus noticed.
    for (std::uint32_t i = 0; i < length; ++i)
        payload[i] = static_cast<std::uint8_t>(i * 7 + (i >> 12));
    config.scriptedAnswers[type].push_back(std::move(payload));
}

// "TRIPLETTYPE=MSG": the limit of 0xFFFF makes the cast to 16 bits lossless.
void addNotification(AddinConfig &config, const QString &notification)
{
    const auto [type, message] = typeAndNumber(notification, 0xFFFF, "--notify needs TRIPLETTYPE=MSG");
    config.notifications[type] = static_cast<std::uint16_t>(message);
}

// "Pipe", or "TcpIp" with "HOST:PORT" to listen on (port 0: a free one).
WorkerEndpoint::Settings workerEndpointFrom(const QString &method, const QString &pipeBaseName, const QString &address)
{
    if (method != QLatin1String("Pipe") && method != QLatin1String("TcpIp"))
        throw std::invalid_argument("--worker-method needs Pipe or TcpIp");
    const int colon = address.lastIndexOf(QLatin1Char(':'));
    bool isNumber = false;
    const unsigned port = address.mid(colon + 1).toUInt(&isNumber);
    if (colon <= 0 || !isNumber || port > 0xFFFF)
        throw std::invalid_argument("--worker-address needs HOST:PORT");
    WorkerEndpoint::Settings endpoint;
    endpoint.method = method.toStdString();
    endpoint.pipeBaseName = pipeBaseName.toStdString();
    endpoint.tcpHost = address.left(colon).toStdString();
    endpoint.tcpPort = static_cast<std::uint16_t>(port);
    return endpoint;
}

} // namespace

// Starts from the defaults of the parser options, so a missing option with a default is treated
// just like one given with that value. An exception from any helper leaves no half-filled
// configuration behind, as the result is returned only at the end.
AddinConfig AddinConfig::fromArguments(const QStringList &arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption channel("channel", "virtual channel name", "name", "ZQNSCAN");
    const QCommandLineOption source("source", "a data source: Manufacturer/Family/Product", "source");
    const QCommandLineOption redirect("redirect-tcp", "redirect the relay to a loopback TCP port");
    const QCommandLineOption refuse("refuse", "refuse the relay's version");
    const QCommandLineOption version("client-version", "version reported to the relay", "a.b.c.d", "1.1.376.0");
    const QCommandLineOption prefix("prefix", "product-name prefix of virtual data sources", "text", "[ZQN] ");
    const QCommandLineOption answer(
        "answer", "scripted answer to a triplet type; given again for a type, a further packet of it", "type=hex");
    const QCommandLineOption answerFile("answer-file", "as --answer, the payload the bytes of a file", "type=file");
    const QCommandLineOption stall("stall", "stop reading once the handshake is done");
    const QCommandLineOption logLine("log-line", "a log event sent during the handshake", "text");
    const QCommandLineOption destroyOn("destroy-on", "end the connection when a triplet of this type comes", "type");
    const QCommandLineOption parts("parts", "answer a triplet type in this many packets", "type=count");
    const QCommandLineOption answerLength("answer-length", "answer a triplet type with this many payload bytes",
                                          "type=bytes");
    const QCommandLineOption notify("notify", "notify the application before answering a triplet type",
                                    "type=msg");
    const QCommandLineOption stallInHandshake("stall-in-handshake", "answer the hello, then nothing more");
    const QCommandLineOption endless("endless-handshake",
                                     "answer the tunnel information request with log events, for ever");
    const QCommandLineOption holdTunnelAnswer("hold-tunnel-answer",
                                              "answer a tunnel request only after the next packet has come");
    const QCommandLineOption lister("lister", "offer the data sources that this lister (zqnenum) lists", "program");
    const QCommandLineOption strayIdentity(
        "stray-identity-to", "send an identity packet to this connection before a tunnel answer", "connection");
    const QCommandLineOption worker("worker", "start this worker program for each tunnel request", "program");
    const QCommandLineOption workerMethod("worker-method", "how the workers connect: Pipe or TcpIp", "method", "Pipe");
    const QCommandLineOption workerPipe("worker-pipe", "pipe base name on which the workers connect", "name",
                                        "zqnaddin");
    const QCommandLineOption workerAddress("worker-address", "address and port on which TcpIp workers connect",
                                           "host:port", "127.0.0.1:0");
    const QCommandLineOption keepImages("keep-images", "keep each image answer packet of the workers here",
                                        "folder");
    const QCommandLineOption spoilPart("spoil-part", "give this part of a worker's image answer a wrong index",
                                       "index");
    const QCommandLineOption hangUpAtPart("hang-up-at-part", "hang up on a worker when this part of an image comes",
                                          "index");
    parser.addOptions({channel, source, redirect, refuse, version, prefix, answer, answerFile, stall, logLine, destroyOn,
                       stallInHandshake, endless, holdTunnelAnswer, strayIdentity, lister, parts, answerLength, notify,
                       worker, workerMethod, workerPipe, workerAddress, keepImages, spoilPart, hangUpAtPart});
    // The parser takes the first entry for the program name, so one is put in front; otherwise the
    // first real argument would be lost. parse() is used because it reports errors to the caller,
    // where process() would end the program.
    if (!parser.parse(QStringList{QStringLiteral("zqnaddin-standin")} + arguments))
        throw std::invalid_argument(parser.errorText().toStdString());

    AddinConfig config;
    config.channelName = parser.value(channel).toStdString();
    // The size is read before the new source is added, so the first gets id 101, the second 102.
    for (const QString &description : parser.values(source))
        config.sources.push_back(
            sourceFrom(description, FirstRemoteId + static_cast<std::uint32_t>(config.sources.size())));
    // Listed sources follow those given by hand. The first id is computed once, before the loop
    // makes the vector grow: after two --source options the lister's sources start at 103.
    if (parser.isSet(lister)) {
        for (const AddinConfig::Source &listed : listedSources(
                 runLister(parser.value(lister)), FirstRemoteId + static_cast<std::uint32_t>(config.sources.size())))
            config.sources.push_back(listed);
    }
    config.redirectToTcp = parser.isSet(redirect);
    config.acceptRelay = !parser.isSet(refuse);
    config.stallAfterHandshake = parser.isSet(stall);
    config.stallInHandshake = parser.isSet(stallInHandshake);
    config.endlessHandshake = parser.isSet(endless);
    config.holdTunnelAnswer = parser.isSet(holdTunnelAnswer);
    // The optional fields are set only when their option is given, because 0 is a value like any
    // other there: as a triplet type it is DAT_NULL.
    if (parser.isSet(strayIdentity))
        config.strayIdentityTo = parser.value(strayIdentity).toUInt(nullptr, 0);
    config.logLine = parser.value(logLine).toStdString();
    if (parser.isSet(destroyOn))
        config.destroyOnType = parser.value(destroyOn).toUInt(nullptr, 0);
    config.workerProgram = parser.value(worker).toStdString();
    config.workerEndpoint =
        workerEndpointFrom(parser.value(workerMethod), parser.value(workerPipe), parser.value(workerAddress));
    config.imageAnswers.keptFolder = parser.value(keepImages).toStdString();
    if (parser.isSet(spoilPart))
        config.imageAnswers.spoiledPart = parser.value(spoilPart).toUInt();
    if (parser.isSet(hangUpAtPart))
        config.imageAnswers.hangUpAtPart = parser.value(hangUpAtPart).toUInt();
    config.version = versionFrom(parser.value(version));
    // Six bytes is what the prefix field of the tunnel information answer holds before its zero;
    // the default "[ZQN] " fills it exactly.
    config.prefix = parser.value(prefix).toStdString().substr(0, 6);
    // The packets of one type's answer in the order given, from either option.
    int answerAt = 0;
    int fileAt = 0;
    const QStringList scripts = parser.values(answer);
    const QStringList files = parser.values(answerFile);
    // values() lists each option by itself and loses the order between the two, whereas
    // optionNames() keeps it. Walking the names with one index for each list merges them again:
    // --answer A, --answer-file F, --answer B gives the packets A, F, B.
    for (const QString &name : parser.optionNames()) {
        if (name == QStringLiteral("answer"))
            addAnswer(config, scripts[answerAt++]);
        else if (name == QStringLiteral("answer-file"))
            addAnswerFile(config, files[fileAt++]);
    }
    for (const QString &count : parser.values(parts))
        addParts(config, count);
    // Runs after the merge above, so a generated payload comes behind the scripted packets of its
    // type, wherever it stood on the command line.
    for (const QString &length : parser.values(answerLength))
        addAnswerLength(config, length);
    for (const QString &notification : parser.values(notify))
        addNotification(config, notification);
    return config;
}
