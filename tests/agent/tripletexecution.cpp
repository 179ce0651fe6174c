/*
 * Plays the relay towards an add-in child process: it frames TWAIN triplets as packets, writes
 * them to the channel and checks what the worker sends back. SetUp lays out the sandbox, starts
 * the add-in, connects to it and opens the first connection, and the other methods rely on that
 * order. Requests go out through sendTo, which advances one packet counter for all connections,
 * and answers come in through next. What the scanner did is seen separately, by polling the call
 * log that it writes in the sandbox.
 */
#include "tripletexecution.h"

#include "platform/peersocket.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <algorithm>

namespace {

// The tunnel request's words: compression first, JPEG quality third.
constexpr std::size_t CompressionOffset = wire::HeaderLength;
// The words are 32 bits wide, so the third one begins 8 bytes after the first.
constexpr std::size_t JpegQualityOffset = wire::HeaderLength + 8;

} // namespace

// Low byte first: the bytes 0x34 0x12 give 0x1234. Access is bounds-checked, so an answer that is
// too short raises an exception instead of yielding a stray value.
std::uint16_t u16At(const wire::Bytes &bytes, std::size_t offset)
{
    return static_cast<std::uint16_t>(bytes.at(offset) | bytes.at(offset + 1) << 8);
}

// The triplet takes 4 + 2 + 2 = 8 bytes before the data. An answer repeats them, which is why its
// return code is read at offset 8 and its data, after that 16-bit code, at 10.
wire::Bytes tripletPayload(TW_UINT16 DAT, TW_UINT16 MSG, const wire::Bytes &data, TW_UINT32 DG)
{
    wire::Bytes payload;
    wire::appendU32(payload, DG);
    wire::appendU16(payload, DAT);
    wire::appendU16(payload, MSG);
    payload.insert(payload.end(), data.begin(), data.end());
    return payload;
}

wire::Bytes capability(TW_UINT16 cap, TW_UINT16 conType, const wire::Bytes &container)
{
    wire::Bytes data;
    wire::appendU16(data, cap);
    wire::appendU16(data, conType);
    wire::appendU32(data, 0x1234); // the host's handle, meaningless on the client
    // Without a container the request ends at the handle, 8 bytes long. Any other container type
    // gets a byte count even when the container is empty, and that count is then 0.
    if (conType == TWON_DONTCARE16 && container.empty())
        return data;
    wire::appendU32(data, static_cast<std::uint32_t>(container.size()));
    data.insert(data.end(), container.begin(), container.end());
    return data;
}

// Packed without padding: 2 bytes of type and 4 of value. In a capability this gives 8 + 4 + 6 =
// 18 bytes.
wire::Bytes oneValue(TW_UINT16 itemType, TW_UINT32 item)
{
    wire::Bytes container;
    wire::appendU16(container, itemType);
    wire::appendU32(container, item);
    return container;
}

// Four words and the compression type make 18 bytes, and the triplet's 8 follow. An answer of this
// layout has its return code at 26, the value of ImageReturnCodeOffset.
wire::Bytes imageTransferPayload(TW_UINT16 DAT)
{
    // Part 1 of 1, sizes 0, compression type 0.
    wire::Bytes payload;
    for (const std::uint32_t word : {1u, 1u, 0u, 0u})
        wire::appendU32(payload, word);
    wire::appendU16(payload, 0);
    const wire::Bytes triplet = tripletPayload(DAT, MSG_GET, {}, DG_IMAGE);
    payload.insert(payload.end(), triplet.begin(), triplet.end());
    return payload;
}

// The entry left out is DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT. How often it occurs depends on
// the window messages that arrive, so expected strings could not include it.
std::string callsWithoutEvents(const QString &path)
{
    return loggedCalls(path, {QStringLiteral("1/0x2/0x601")}).join(QStringLiteral(", ")).toStdString();
}

void TripletExecution::SetUp()
{
    m_environment.logWorkerToConsole();
    // Left unset, no setting is written. A fixture that wants another period has to assign it
    // before SetUp runs, since it is applied before the add-in starts.
    if (m_gracePeriodSeconds)
        m_environment.setMachineSetting(QStringLiteral("dsWorker/hungCallGracePeriod"), *m_gracePeriodSeconds);
    m_environment.adoptInThisProcess();
    m_callLog = m_sandbox.windowsDirectory() + QStringLiteral("/calls.log");
    m_sandbox.addScanner(QStringLiteral("scanner"), QStringLiteral("ProductName=Scanner One\nCallLog=") + m_callLog
                                                        + QLatin1Char('\n') + m_scannerSettings);
    QProcessEnvironment environment = m_environment.environment();
    environment.insert(QStringLiteral("TMPDIR"), m_temporaryFolder.path());
    m_addin = std::make_unique<ChildProcess>(
        buildProgram(QStringLiteral("zqnaddin-standin")),
        QStringList{QStringLiteral("--source"), QStringLiteral("Acme/Flatbed/Scanner One"), QStringLiteral("--worker"),
                    buildProgram(QStringLiteral("zqnagent"))},
        environment);
    // The channel can be connected to once the add-in has printed this line. A fatal failure in
    // SetUp also makes googletest skip the test body.
    ASSERT_TRUE(m_addin->waitForOutput(QStringLiteral("listening ZQNSCAN")));
    m_relay = std::make_unique<PacketPeer>(platform::PeerSocket::connectChannel("ZQNSCAN"));
    m_remoteId = openConnection(RelayConnection);
    ASSERT_NE(m_remoteId, 0u);
}

void TripletExecution::TearDown()
{
    if (HasFailure())
        showOutputOf({m_addin.get()});
}

std::uint32_t TripletExecution::openConnection(std::uint32_t relayConnection)
{
    // Counted before the request is written, because a fast worker could otherwise print its line
    // first and be counted as an old one. For a second connection the count is 1 here and the wait
    // below is for 2.
    const int workersBefore = m_addin->countOutput(QStringLiteral("Entering message loop!"));
    wire::Bytes request = wire::tunnelRequest(AddinSourceId);
    wire::setField(request, wire::TunnelConnectionIdOffset, relayConnection);
    wire::setField(request, CompressionOffset, m_compression);
    wire::setField(request, JpegQualityOffset, 80);
    EXPECT_TRUE(m_relay->write(request));
    const std::uint32_t remoteId = wire::field(next(), wire::RemoteConnectionIdOffset);
    EXPECT_TRUE(m_addin->waitForCount(QStringLiteral("Entering message loop!"), workersBefore + 1));
    return remoteId;
}

bool TripletExecution::send(std::uint32_t type, const wire::Bytes &payload)
{
    return sendTo(RelayConnection, m_remoteId, type, payload);
}

bool TripletExecution::sendTo(std::uint32_t relayConnection, std::uint32_t remoteId, std::uint32_t type,
                              const wire::Bytes &payload)
{
    wire::Header header;
    header.type = type;
    // The counter is raised first, so packets are numbered 2, 4, 6 and so on across connections,
    // and it keeps the last number for call to compare with the answer.
    header.packetNumber = m_packetNumber += 2;
    header.tunnelConnectionId = relayConnection;
    header.remoteConnectionId = remoteId;
    return m_relay->write(wire::packet(header, payload));
}

wire::Bytes TripletExecution::next()
{
    for (;;) {
        wire::Bytes packet = m_relay->read();
        // The test for an empty packet comes first: it has no type field to read, and it ends the
        // loop instead of waiting for more.
        if (packet.empty() || wire::field(packet, wire::TypeOffset) != wire::LoggingType)
            return packet;
    }
}

// The next packet that isn't a log packet is taken for the answer, so a pending notification must
// be read before calling this. The comparison uses the default DG, so it suits DG_CONTROL
// triplets.
wire::Bytes TripletExecution::call(TW_UINT16 DAT, TW_UINT16 MSG, const wire::Bytes &data)
{
    EXPECT_TRUE(send(DAT, tripletPayload(DAT, MSG, data)));
    const wire::Bytes answer = next();
    const wire::Header header = wire::headerOf(answer);
    EXPECT_EQ(header.type, DAT);
    EXPECT_EQ(header.packetNumber, m_packetNumber);
    EXPECT_EQ(header.tunnelConnectionId, RelayConnection);
    EXPECT_EQ(header.remoteConnectionId, m_remoteId);
    const wire::Bytes payload = wire::payloadOf(answer);
    // An answer of another kind may be shorter than the triplet.
    const auto triplet = payload.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(payload.size(), 8));
    EXPECT_EQ(wire::hex(wire::Bytes(payload.begin(), triplet)), wire::hex(tripletPayload(DAT, MSG)))
        << "the answer repeats the triplet";
    return payload;
}

bool TripletExecution::requestImageTransfer(TW_UINT16 DAT)
{
    return send(DAT, imageTransferPayload(DAT));
}

wire::Bytes TripletExecution::imageTransfer(TW_UINT16 DAT)
{
    EXPECT_TRUE(requestImageTransfer(DAT));
    // Further packets of the same answer stay queued, and the caller has to fetch them with next.
    return next();
}

// Compares the whole packet, so header fields other than the two ids must have their defaults and
// nothing may follow the triplet.
void TripletExecution::expectNotification(TW_UINT16 MSG)
{
    const wire::Bytes notification = next();
    wire::Header expected;
    expected.tunnelConnectionId = RelayConnection;
    expected.remoteConnectionId = m_remoteId;
    EXPECT_EQ(wire::hex(notification), wire::hex(wire::packet(expected, tripletPayload(DAT_NULL, MSG))));
}

void TripletExecution::openAndEnable()
{
    TW_IDENTITY host{};
    host.Id = 999;
    ASSERT_EQ(u16At(call(DAT_IDENTITY, MSG_OPENDS, bytesOf(host)), ReturnCodeOffset), TWRC_SUCCESS);
    const TW_USERINTERFACE userInterface{FALSE, FALSE, 0x4321};
    ASSERT_EQ(u16At(call(DAT_USERINTERFACE, MSG_ENABLEDS, bytesOf(userInterface)), ReturnCodeOffset), TWRC_SUCCESS);
    // Read after the answer to MSG_ENABLEDS, which call has already consumed. The assertions here
    // leave this method but not the test that called it.
    expectNotification(MSG_XFERREADY);
}

std::string TripletExecution::callsOnceClosed()
{
    QElapsedTimer timer;
    timer.start();
    // Waits for DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, reading the log afresh about every 10 ms
    // for up to 20 seconds. On a timeout the calls logged so far are returned, so the caller's
    // comparison shows how far the scanner got.
    while (callsWithoutEvents(m_callLog).find("1/0x3/0x402") == std::string::npos && timer.elapsed() < 20000)
        QThread::msleep(10);
    return callsWithoutEvents(m_callLog);
}

void TripletExecution::setScannerSettings(const QString &lines)
{
    QFile settings(m_sandbox.windowsDirectory() + QStringLiteral("/twain_32/scanner.ini"));
    // Truncating drops the settings that SetUp wrote, so a test must repeat those it still needs.
    // The file is closed, and thereby flushed, when the method returns.
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
    settings.write(("ProductName=Scanner One\nCallLog=" + m_callLog + '\n' + lines).toUtf8());
}

bool TripletExecution::scannerCalled(const QString &call)
{
    // Matches a whole log entry, not a part of one, and window messages are not filtered out here.
    return m_addin->waitUntil([&] { return loggedCalls(m_callLog).contains(call); });
}
