// zqnenum as its caller runs it: a process whose standard output is read byte
// for byte, against the stand-in DSM and copies of the test scanner; and as the
// add-in stand-in runs it, to offer the relay what it lists.
#include "support/readergone.h"
#include "support/relayharness.h"
#include "support/twainsandbox.h"
#include "support/wirebytes.h"
#include "twain/twainstring.h"
#include "utilities/datasourceidentifier.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <memory>
#include <string>

namespace {

// Exactly 34 characters, the full width of a TWAIN TW_STR32 field, so no terminating zero fits
// behind them. Code that relied on a terminator would run on into the next field; the expected
// block holds the 34 letters and nothing more.
const std::string M34(34, 'M');
const std::string F34(34, 'F');
const std::string N34(34, 'N');
const std::string I34(34, 'I');

// The exit code stays -1 when the program crashes or does not finish in time, so a comparison with
// 0 fails in both cases.
struct Listing
{
    int exitCode = -1;
    QByteArray output;
};

// Filled by position in the tests, so the order of the fields matters. The id appears in the
// expected block but takes no part in the identifier.
struct Source
{
    unsigned id;
    std::string manufacturer;
    std::string family;
    std::string name;
    std::string info;
};

// The identifier as the caller would check it: the md5 of this machine's
// adapter address followed by the identity's three fields.
QByteArray expectedIdentifier(const std::string &fields)
{
    // The fields follow the address without separators; callers pass them already joined as
    // manufacturer, family and name.
    std::string address;
    getMacAddressText(address);
    return QCryptographicHash::hash(QByteArray::fromStdString(address + fields), QCryptographicHash::Md5);
}

// In decimal bytes.
std::string identifierLine(const Source &source)
{
    std::string text;
    // Plain char may be signed: without the cast a byte of 0xC8 would come out as -56 instead of
    // 200. The text is empty only before the first byte, so the colons stand between the bytes.
    for (const char byte : expectedIdentifier(source.manufacturer + source.family + source.name))
        text += (text.empty() ? "" : ":") + std::to_string(static_cast<unsigned char>(byte));
    return "ZQNDSLIST:MD5_ID:" + text + "\r\n";
}

// The block of a test scanner: version 1.0, English, Austria, TWAIN 2.4, groups
// control, image and DF_DS2.
std::string block(const Source &source)
{
    // clang-format off
    return "ZQNDSLIST:IDENTITY_START\r\n"
           "ZQNDSLIST:IDENTITY_ID:" + std::to_string(source.id) + "\r\n"
           "ZQNDSLIST:IDENTITY_MANU:'" + source.manufacturer + "'\r\n"
           "ZQNDSLIST:IDENTITY_PF:'" + source.family + "'\r\n"
           "ZQNDSLIST:IDENTITY_PN:'" + source.name + "'\r\n"
           "ZQNDSLIST:IDENTITY_PROTMAJOR:2\r\n"
           "ZQNDSLIST:IDENTITY_PROTMINOR:4\r\n"
           "ZQNDSLIST:IDENTITY_SG:1073741827\r\n"
           "ZQNDSLIST:IDENTITY_VERSION_CONTRY:43\r\n"
           "ZQNDSLIST:IDENTITY_VERSION_INFO:'" + source.info + "'\r\n"
           "ZQNDSLIST:IDENTITY_VERSION_LANG:2\r\n"
           "ZQNDSLIST:IDENTITY_VERSION_MAJOR:1\r\n"
           "ZQNDSLIST:IDENTITY_VERSION_MINOR:0\r\n"
           + identifierLine(source) + "ZQNDSLIST:IDENTITY_END\r\n";
    // clang-format on
}

class ListerProcess : public ::testing::Test
{
protected:
    // Runs zqnenum to its end.
    Listing list(const QStringList &arguments, QProcessEnvironment environment)
    {
        QProcess lister;
        lister.setProcessEnvironment(environment);
        lister.start(buildProgram(QStringLiteral("zqnenum")), arguments);
        Listing listing;
        // A timeout after 30 seconds and a crash both skip the assignment. What was written up to
        // then is still collected below, so a failing test can show it.
        if (lister.waitForFinished(30000) && lister.exitStatus() == QProcess::NormalExit)
            listing.exitCode = lister.exitCode();
        listing.output = lister.readAllStandardOutput();
        // Appended, not assigned: a test that runs the lister several times keeps the error output
        // of all its runs for TearDown.
        m_errors += lister.readAllStandardError();
        return listing;
    }

    // The environment of a lister that finds no DSM but in `folder`.
    QProcessEnvironment dsmOnlyIn(const QString &folder) const
    {
        QProcessEnvironment environment = m_environment.environment();
        environment.insert(QStringLiteral("ZQN_SYSTEM_WINDOWS_DIR"), folder);
        environment.insert(QStringLiteral("ZQN_SYSTEM_DIR"), folder);
        return environment;
    }

    void logToConsole() const
    {
        // The log lines then share standard output with the listing. Tests that call this search
        // the output for pieces of text instead of comparing it whole.
        m_environment.setUserSetting(QStringLiteral("EndPoint/Logging/console/enabled"), 1);
        m_environment.setUserSetting(QStringLiteral("EndPoint/Logging/logLevel"), 10000);
    }

    void TearDown() override
    {
        // The children's output is printed for failed tests alone. In tests that start no relay
        // both process pointers are still null here.
        if (!HasFailure())
            return;
        std::cerr << "---- standard error of zqnenum ----\n" << m_errors.toStdString() << std::endl;
        showOutputOf({m_relay.get(), m_addin.get()});
    }

    // Members are destroyed in reverse order: the relay goes first, then the add-in, and only
    // afterwards the environment and the sandbox they were started with. Keep the processes last.
    TwainSandbox m_sandbox;
    RelayEnvironment m_environment;
    QByteArray m_errors;
    std::unique_ptr<ChildProcess> m_addin;
    std::unique_ptr<ChildProcess> m_relay;
};

TEST_F(ListerProcess, WritesTheBlocksOfTheSourcesItIsAskedFor)
{
    m_sandbox.addScanner("a/first",
                         "Manufacturer=Acme\nProductFamily=Flatbed\nProductName=Scanner One\nVersionInfo=\n");
    // This source has an empty product name and is in none of the expected listings, not even with
    // -a. It still uses up id 3, which is why the next one is expected with id 4.
    m_sandbox.addScanner("b/unnamed", "ProductName=\n");
    m_sandbox.addScanner("c/virtual", "ProductName=[zqn] Remote Scanner\n");
    m_sandbox.addScanner("d/full", QString::fromStdString("Manufacturer=" + M34 + "\nProductFamily=" + F34
                                                          + "\nProductName=" + N34 + "\nVersionInfo=" + I34 + "\n"));
    // The DSM gives the application id 1, then the sources 2, 3, ... in the order of their paths.
    const std::string first = block({2, "Acme", "Flatbed", "Scanner One", ""});
    // The sandbox file for this source sets the product name alone; the other values here are
    // those the test scanner reports when a key is left out.
    const std::string virtualSource = block({4, "ZQN stand-ins", "Test scanner", "[zqn] Remote Scanner", "1.0"});
    const std::string full = block({5, M34, F34, N34, I34});

    // The switch counts in either case and with further arguments behind it. A shortened --al is
    // not taken for --all, so the virtual source stays out.
    const struct
    {
        QStringList arguments;
        std::string output;
    } cases[] = {
        {{}, first + full},
        {{QStringLiteral("-a")}, first + virtualSource + full},
        {{QStringLiteral("--ALL")}, first + virtualSource + full},
        {{QStringLiteral("-A"), QStringLiteral("other")}, first + virtualSource + full},
        {{QStringLiteral("--al")}, first + full},
    };
    for (const auto &c : cases) {
        const Listing listing = list(c.arguments, m_environment.environment());
        EXPECT_EQ(listing.exitCode, 0) << c.arguments.join(' ').toStdString();
        // Compares the complete output, so an additional line, a different order or a bare line
        // feed instead of CR LF fails the case.
        EXPECT_EQ(listing.output.toStdString(), c.output) << c.arguments.join(' ').toStdString();
    }
}

// The caller may stop reading at once: the lines written after that are lost,
// the exit code is still 0.
TEST_F(ListerProcess, AReaderThatClosesAtOnceLeavesTheExitCodeZero)
{
    m_sandbox.addScanner("first", "ProductName=First\n");
    // Logging gives the lister more lines to write after its reader has gone.
    logToConsole();
    EXPECT_EQ(testing_support::exitCodeWithReaderGone(buildProgram(QStringLiteral("zqnenum")), {},
                                                      m_environment.environment()),
              0);
}

TEST_F(ListerProcess, WithoutSourcesWritesNothing)
{
    // With -a the virtual sources would be shown too, so an empty output cannot come from that
    // filter.
    const Listing listing = list({QStringLiteral("-a")}, m_environment.environment());
    EXPECT_EQ(listing.exitCode, 0);
    EXPECT_TRUE(listing.output.isEmpty()) << listing.output.toStdString();
    // Settings that enable no appender leave standard error quiet too.
    EXPECT_TRUE(m_errors.isEmpty()) << m_errors.toStdString();
}

TEST_F(ListerProcess, WithoutADsmListsNothingAndSaysWhereItLooked)
{
    // A scanner is installed, so the empty listing can be put down to the missing DSM.
    m_sandbox.addScanner("first", "ProductName=First\n");
    const QTemporaryDir empty;
    logToConsole();

    const Listing listing = list({}, dsmOnlyIn(empty.path()));

    EXPECT_EQ(listing.exitCode, 0) << "the caller reads the lines, not the exit code";
    EXPECT_FALSE(listing.output.contains("ZQNDSLIST:")) << listing.output.toStdString();
    // Two attempts are expected in the log: the file in the given folder and the bare library
    // name, which leaves the search to the loader.
    EXPECT_TRUE(listing.output.contains(("Could not load DSM: " + empty.path() + "/twain_32.dll").toUtf8()))
        << listing.output.toStdString();
    EXPECT_TRUE(listing.output.contains("Could not load DSM: twain_32.dll")) << listing.output.toStdString();
}

TEST_F(ListerProcess, ADsmThatWillNotOpenListsNothingAndSaysWhy)
{
    m_sandbox.addScanner("first", "ProductName=First\n");
    logToConsole();

    const Listing listing = list({}, dsmOnlyIn(REFUSING_DSM_DIR));

    EXPECT_EQ(listing.exitCode, 0);
    EXPECT_FALSE(listing.output.contains("ZQNDSLIST:")) << listing.output.toStdString();
    // The 1 is TWRC_FAILURE, the return code of the refusing DSM. The reason comes from a second
    // call, DAT_STATUS with MSG_GET, the one call that DSM answers.
    EXPECT_TRUE(
        listing.output.contains("DG_CONTROL / DAT_PARENT / MSG_OPENDSM Failed: 1 Reason was : TWCC_MAXCONNECTIONS"))
        << listing.output.toStdString();
}

// The add-in offers what the lister lists, as the real add-in does, and the
// relay registers each source under the identifier the lister gave it.
TEST_F(ListerProcess, TheRelayLearnsTheListedSourcesByTheirIdentifiers)
{
    m_sandbox.addScanner("a/first", "Manufacturer=Acme\nProductFamily=Flatbed\nProductName=Scanner One\n");
    m_sandbox.addScanner("b/virtual", "ProductName=[ZQN] Remote\n");
    m_sandbox.addScanner("c/second", "Manufacturer=Acme\nProductFamily=Sheetfed\nProductName=Scanner Two\n");
    m_environment.logRelayToConsole();
    // connectDataSource runs in this process and not in a child that is handed an environment, so
    // the settings are adopted here first.
    m_environment.adoptInThisProcess();
    QProcessEnvironment relayEnvironment = m_environment.environment();
    relayEnvironment.remove(QStringLiteral("ZQN_WINDOWS_DIR")); // the client's scanners are not the host's
    m_addin = std::make_unique<ChildProcess>(
        buildProgram(QStringLiteral("zqnaddin-standin")),
        QStringList{QStringLiteral("--lister"), buildProgram(QStringLiteral("zqnenum"))}, m_environment.environment());
    // The start order matters: the add-in must be listening before the relay starts and asks it
    // for sources.
    ASSERT_TRUE(m_addin->waitForOutput(QStringLiteral("listening ZQNSCAN")));
    m_relay = std::make_unique<ChildProcess>(buildProgram(QStringLiteral("zqnrelay")), QStringList(), relayEnvironment);
    // Two of the three scanners: the virtual one is left out of the listing and so is not offered.
    ASSERT_TRUE(m_relay->waitForOutput(QStringLiteral(" 2 redirected Datasource/s received!")));
    // Connecting before the relay's server pipe exists would make the test depend on timing.
    ASSERT_TRUE(m_relay->waitForOutput(QStringLiteral("ConnectionServerPipe started on")));
    const std::unique_ptr<PacketPeer> dataSource = connectDataSource();
    ASSERT_TRUE(dataSource);

    // The relay numbers the offered sources 1 and 2, independently of their DSM ids. The
    // identifier is built from the plain product name, while the name in the answer carries the
    // [ZQN] prefix.
    const struct
    {
        std::uint16_t localId;
        std::string fields;
        const char *productName;
    } registered[] = {
        {1, "AcmeFlatbedScanner One", "[ZQN] Scanner One"},
        {2, "AcmeSheetfedScanner Two", "[ZQN] Scanner Two"},
    };
    for (const auto &source : registered) {
        ASSERT_TRUE(dataSource->write(wire::dataSourceInfoRequest(0, source.localId)));
        const wire::Bytes answer = wire::payloadOf(dataSource->read());
        // The identity begins at offset 37 and takes 156 bytes, which gives 193. The exact size
        // also guarantees that the copy below stays within the answer.
        ASSERT_EQ(answer.size(), 193u);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(answer.data()) + 5, 16), expectedIdentifier(source.fields))
            << source.productName;
        TW_IDENTITY identity;
        // Copied because offset 37 is odd: reading the structure in place through a cast pointer
        // would be a misaligned access.
        std::memcpy(&identity, answer.data() + 37, sizeof identity);
        EXPECT_EQ(twainString(identity.ProductName), source.productName);
        EXPECT_EQ(twainString(identity.Manufacturer), "Acme");
        EXPECT_EQ(+identity.SupportedGroups, DG_CONTROL | DG_IMAGE | DF_DS2);
        EXPECT_EQ(twainString(identity.Version.Info), "1.0");
    }
}

} // namespace
