// The console TWAIN application as a process of its own, on a private Windows
// directory that holds the stand-in DSM and test scanners: what it prints, how
// it ends, and what the scanner saw, in its own log of calls.
#include "support/relayharness.h"
#include "support/twainsandbox.h"

#include "pageimage.h"

#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class TwainApplicationProcess : public ::testing::Test
{
protected:
    void SetUp() override { m_sandbox.addDsm(); }

    // A test scanner that logs its calls, with these further settings.
    void addScanner(const QString &settings)
    {
        m_sandbox.addScanner("flatbed", "ProductName=Flatbed\nCallLog=" + callLog() + "\n" + settings);
    }

    // Runs the application on the sandbox; its exit code.
    int run(const QString &source, const QStringList &transfer = {})
    {
        ChildProcess application(buildProgram("zqntwainapp-standin"), QStringList{source} + transfer,
                                 QProcessEnvironment::systemEnvironment());
        EXPECT_TRUE(application.started());
        const int exitCode = application.waitForExit();
        m_output = application.output();
        return exitCode;
    }

    QString callLog() const { return m_sandbox.windowsDirectory() + "/calls.log"; }

    // The scanner's calls but the status questions and the events of the message
    // loop, whose number depends on timing.
    QStringList scannerCalls() const { return loggedCalls(callLog(), {"1/0x8/0x1 ", "1/0x2/0x601 "}); }

    TwainSandbox m_sandbox;
    QString m_output;
};

TEST_F(TwainApplicationProcess, NegotiatesEnablesWaitsForATransferAndClosesInOrder)
{
    addScanner("Pages=2\n");
    ASSERT_EQ(run("Flatbed"), 0) << m_output.toStdString();

    for (const char *line :
         {"OPENDSM 1/0x4/0x301 rc=0 cc=0", "LIST 1/0x3/0x4 rc=0 cc=0", "LIST 1/0x3/0x5 rc=7 cc=0",
          "OPENDS 1/0x3/0x401 rc=0 cc=0",
          "capability 0x1005: array UINT16:", "capability 0x101: enumeration UINT16 current 2 default 2: 0 1 2",
          "capability 0x1: onevalue INT16 -1", "capability 0x101: onevalue INT32 31",
          "capability 0x1118: range FIX32 min 100.000 max 100.000 step 1.000 default 100.000 current 100.000",
          "capability 0x101: onevalue UINT16 1", "ENABLEDS 1/0x9/0x502 rc=0 cc=0", "notification XFERREADY",
          "RESET 1/0x5/0x7 rc=0 cc=0", "DISABLEDS 1/0x9/0x501 rc=0 cc=0", "CLOSEDS 1/0x3/0x402 rc=0 cc=0",
          "CLOSEDSM 1/0x4/0x302 rc=0 cc=0"})
        EXPECT_TRUE(m_output.contains(line)) << line << "\n" << m_output.toStdString();
    EXPECT_EQ(m_output.count("SET 1/0x1/0x6 rc=0 cc=0"), 3) << m_output.toStdString();

    EXPECT_TRUE(QRegularExpression("\nsource \\d+: Flatbed\n").match(m_output).hasMatch());

    // The DSM asks for the identity as it lists, and hands its entry point before the opening.
    EXPECT_EQ(scannerCalls(),
              QStringList({"1/0x3/0x1 0", "1/0x403/0x6 0", "1/0x3/0x401 0", "1/0x1/0x1 0", "1/0x1/0x1 0", "1/0x1/0x2 0",
                           "1/0x1/0x8 0", "1/0x1/0x6 0", "1/0x1/0x6 0", "1/0x1/0x1 0", "1/0x1/0x6 0", "1/0x1/0x2 0",
                           "1/0x9/0x502 0", "1/0x5/0x7 0", "1/0x9/0x501 0", "1/0x3/0x402 0"}))
        << scannerCalls().join("\n").toStdString();
}

TEST_F(TwainApplicationProcess, CloseRequestEndsTheLoopWithoutATransferToEnd)
{
    addScanner("Pages=0\n");
    ASSERT_EQ(run("Flatbed"), 0) << m_output.toStdString();
    EXPECT_TRUE(m_output.contains("notification CLOSEDSREQ")) << m_output.toStdString();
    EXPECT_FALSE(m_output.contains("RESET")) << m_output.toStdString();
    EXPECT_TRUE(m_output.endsWith("DISABLEDS 1/0x9/0x501 rc=0 cc=0\nCLOSEDS 1/0x3/0x402 rc=0 cc=0\n"
                                  "CLOSEDSM 1/0x4/0x302 rc=0 cc=0\n"))
        << m_output.toStdString();
}

// A failure is printed with the condition code the source gives for it, and the
// application closes what it opened.
TEST_F(TwainApplicationProcess, FailuresArePrintedWithTheirConditionAndWhatIsOpenIsClosed)
{
    addScanner("FailTriplets=1/9/0x502\nFailCondition=24\n");
    EXPECT_EQ(run("Flatbed"), 1);
    EXPECT_TRUE(m_output.endsWith("ENABLEDS 1/0x9/0x502 rc=1 cc=24\nCLOSEDS 1/0x3/0x402 rc=0 cc=0\n"
                                  "CLOSEDSM 1/0x4/0x302 rc=0 cc=0\n"))
        << m_output.toStdString();

    EXPECT_EQ(run("Drum scanner"), 1);
    EXPECT_TRUE(m_output.contains(": Flatbed\n")) << m_output.toStdString();
    EXPECT_TRUE(m_output.endsWith("no source named Drum scanner\nCLOSEDSM 1/0x4/0x302 rc=0 cc=0\n"))
        << m_output.toStdString();
}

struct Transfer
{
    const char *mechanism;
    const char *pixelType;
    TW_UINT16 twainPixelType;
};

void PrintTo(const Transfer &transfer, std::ostream *out)
{
    *out << transfer.mechanism << ' ' << transfer.pixelType;
}

class TwainApplicationTransfer : public TwainApplicationProcess, public ::testing::WithParamInterface<Transfer>
{};

// What the test scanner made for page p: a BMP file for native and file
// transfers, the rows one after the other for memory transfers.
std::vector<std::uint8_t> expectedPage(const Transfer &transfer, int page)
{
    const PageImage image(61, 23, 100, transfer.twainPixelType, page);
    if (std::string(transfer.mechanism) != "memory")
        return image.bmpFile();
    std::vector<std::uint8_t> rows;
    for (int y = 0; y < image.height(); ++y) {
        const std::vector<std::uint8_t> row = image.row(y);
        rows.insert(rows.end(), row.begin(), row.end());
    }
    return rows;
}

std::vector<std::uint8_t> savedPage(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

// Every page of the transfer-ready is taken with the mechanism and saved as
// the scanner made it; the application then closes in order.
TEST_P(TwainApplicationTransfer, SavesEveryPageAsTheScannerMadeIt)
{
    const Transfer &transfer = GetParam();
    addScanner(QString("Pages=2\nWidth=61\nHeight=23\nResolution=100\nPixelType=%1\n"
                       "TransferMechanisms=Native, Memory, File\n")
                   .arg(transfer.pixelType));
    QTemporaryDir folder;
    ASSERT_EQ(run("Flatbed", {transfer.mechanism, folder.path()}), 0) << m_output.toStdString();
    const QString suffix = std::string(transfer.mechanism) == "memory" ? ".raw" : ".bmp";
    for (int page = 1; page <= 2; ++page) {
        const QString path = folder.filePath(QString("page%1%2").arg(page).arg(suffix));
        EXPECT_EQ(savedPage(path), expectedPage(transfer, page)) << path.toStdString();
        EXPECT_TRUE(m_output.contains(QString("page %1: 61x23 ").arg(page))) << m_output.toStdString();
    }
    EXPECT_FALSE(m_output.contains("RESET")) << m_output.toStdString();
    EXPECT_TRUE(m_output.endsWith("CLOSEDSM 1/0x4/0x302 rc=0 cc=0\n")) << m_output.toStdString();
}

INSTANTIATE_TEST_SUITE_P(MechanismsAndDepths, TwainApplicationTransfer,
                         ::testing::Values(Transfer{"native", "BW", TWPT_BW}, Transfer{"native", "RGB", TWPT_RGB},
                                           Transfer{"memory", "GRAY", TWPT_GRAY}, Transfer{"memory", "BW", TWPT_BW},
                                           Transfer{"file", "GRAY", TWPT_GRAY}, Transfer{"file", "RGB", TWPT_RGB}),
                         [](const ::testing::TestParamInfo<Transfer> &info) {
                             return std::string(info.param.mechanism) + "_" + info.param.pixelType;
                         });

} // namespace
