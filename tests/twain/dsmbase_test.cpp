#include "support/loggercapture.h"
#include "support/scopedenvironmentvariable.h"
#include "support/twainsandbox.h"
#include "utilities/dsmbase.h"

#include "platform/globalmemory.h"
#include "platform/systemfolders.h"
#include "platform/windowmessages.h"

#include <log4cplus/logger.h>

#include <QDir>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using testing_support::LoggerCapture;
using testing_support::ScopedEnvironmentVariable;

// Makes the protected setState callable and keeps the product names that getDataSources reports
// through the overridden hook, in the order they arrive.
class ListingDsm : public DSMBase
{
public:
    using DSMBase::setState;
    std::vector<std::string> listed;

protected:
    void onDataSourceIdentity(TW_IDENTITY identity) override { listed.push_back(productName(identity)); }
};

// The members are destroyed in reverse order: the log capture goes first, then the DSM object, and
// the sandbox with its files last.
class DsmBaseTest : public ::testing::Test
{
protected:
    // Many expected lines are logged at TRACE and would be missing from the capture at a higher
    // level.
    void SetUp() override { log4cplus::Logger::getInstance("DSMBase").setLogLevel(log4cplus::TRACE_LOG_LEVEL); }

    TwainSandbox m_sandbox;
    ListingDsm m_dsm;
    LoggerCapture m_log{"DSMBase"};
};

// Goes up through the states and down again with two scanners, then compares the complete log, so
// an additional or missing line fails the test too.
TEST_F(DsmBaseTest, WalksTheTestScannerThroughEveryStateAndBack)
{
    // Added in the opposite order to the one expected from the listing, which shows that the order
    // of adding does not decide.
    m_sandbox.addScanner("b/second", "ProductName=Second\nPages=0\nCloseRequestAfterLastPage=false\n");
    m_sandbox.addScanner("a/first", "ProductName=First\n");
    // The log names the DSM as asked for, with .dll, while dsmPath() gives the .so file that was
    // loaded.
    const std::string dsmPath = platform::systemWindowsDirectory() + "/twain_32.dll";

    ASSERT_TRUE(m_dsm.loadDSM("twain_32.dll"));
    EXPECT_EQ(m_dsm.state(), 1);
    EXPECT_EQ(m_dsm.dsmPath().toStdString(), platform::systemWindowsDirectory() + "/twain_32.so");
    ASSERT_TRUE(m_dsm.openDSM());
    EXPECT_EQ(m_dsm.state(), 2);
    // The unary plus hands gtest a copy of the id, since its reference parameters cannot bind to a
    // field of a packed struct.
    EXPECT_NE(+m_dsm.applicationIdentity().Id, 0u) << "the DSM gave the application its id";
    EXPECT_EQ(productName(m_dsm.applicationIdentity()), "SCAN");
    ASSERT_TRUE(m_dsm.getDataSources());
    EXPECT_EQ(m_dsm.listed, (std::vector<std::string>{"First", "Second"}));

    // The product name is enough to pick the source; the rest of the identity stays zero.
    TW_IDENTITY second{};
    std::strcpy(second.ProductName, "Second");
    ASSERT_TRUE(m_dsm.openDS(second));
    EXPECT_EQ(m_dsm.state(), 3);
    EXPECT_NE(+m_dsm.dataSourceIdentity().Id, 0u);
    ASSERT_TRUE(m_dsm.enableDS(0, FALSE));
    EXPECT_EQ(m_dsm.state(), 4);
    dropPostedMessages();
    ASSERT_TRUE(m_dsm.disableDS());
    EXPECT_EQ(m_dsm.state(), 3);
    ASSERT_TRUE(m_dsm.closeDS());
    ASSERT_TRUE(m_dsm.closeDSM());
    EXPECT_EQ(m_dsm.state(), 1);
    ASSERT_TRUE(m_dsm.unloadDSM());
    EXPECT_EQ(m_dsm.state(), 0);

    // Two sources take three requests: the first gets First, the second gets Second, and the third
    // meets the end of the list.
    EXPECT_EQ(m_log.lines(), (std::vector<std::string>{
                                 "INFO Successfully loaded the DSM: " + dsmPath,
                                 "INFO Successfully opened the DSM",
                                 "TRACE getting first TW_IDENTITY",
                                 "TRACE getting subsequent TW_IDENTITY",
                                 "TRACE getting subsequent TW_IDENTITY",
                                 "TRACE End of List!",
                                 "INFO Data source successfully opened!",
                                 "INFO Datasource enabled",
                                 "INFO Datasource disabled",
                                 "INFO Data source successfully closed",
                                 "INFO Successfully disconnected the DSM",
                                 "INFO Successfully unloaded the DSM",
                             }));
}

// A call made in a state that does not allow it, with the result and the one log line expected.
// The call is a plain function pointer, which the lambdas without captures convert to.
struct Refusal
{
    const char *name;
    int state;
    bool (*call)(DSMBase &);
    bool result;
    const char *line;
};

// Serves two rows: the same call is refused in state 1 for want of an open DSM and in state 3
// because a source is already open.
bool openDsRefused(DSMBase &dsm)
{
    return dsm.openDS(TW_IDENTITY{});
}

TEST_F(DsmBaseTest, CallsInTheWrongStateAreRefusedWithoutReachingTheDsm)
{
    // Refused does not always mean false: loading when loaded and opening when opened return true,
    // as what the caller wants is already so.
    const Refusal refusals[] = {
        {"open before loading", 0, [](DSMBase &d) { return d.openDSM(); }, false,
         "ERROR DSM not loaded, load DSM first!"},
        {"list before opening", 1, [](DSMBase &d) { return d.getDataSources(); }, false,
         "ERROR DSM not loaded, load DSM first!"},
        {"open a source before the DSM", 1, openDsRefused, false, "TRACE The DSM needs to be opened first."},
        {"enable without a source", 2, [](DSMBase &d) { return d.enableDS(0, FALSE); }, false,
         "TRACE You need to open the data source first."},
        {"disable a source not enabled", 3, [](DSMBase &d) { return d.disableDS(); }, false,
         "TRACE You need to enable the data source first"},
        {"close without a source", 2, [](DSMBase &d) { return d.closeDS(); }, false,
         "TRACE You need to open a data source first."},
        {"close a DSM not open", 1, [](DSMBase &d) { return d.closeDSM(); }, false,
         "TRACE Should connect to the dsm first!"},
        {"unload an open DSM", 2, [](DSMBase &d) { return d.unloadDSM(); }, false, "TRACE Should close the ds first!"},
        {"load again", 1, [](DSMBase &d) { return d.loadDSM("twain_32.dll"); }, true,
         "TRACE Should unload the dsm first!"},
        {"open again", 2, [](DSMBase &d) { return d.openDSM(); }, true,
         "TRACE The DSM has already been opened, close it first!"},
        {"a second source", 3, openDsRefused, false, "TRACE A source has already been opened, please close it first"},
    };
    for (const auto &refusal : refusals) {
        ListingDsm dsm;
        // Sets the number without loading anything. A call that slipped past its state check would
        // then find no DSM and log "DSM not loaded!", and the comparison with a single line would
        // catch it.
        dsm.setState(refusal.state);
        // Created for this one call, so it holds no lines from earlier rows.
        LoggerCapture log("DSMBase");
        EXPECT_EQ(refusal.call(dsm), refusal.result) << refusal.name;
        EXPECT_EQ(dsm.state(), refusal.state) << refusal.name;
        EXPECT_EQ(log.lines(), std::vector<std::string>{refusal.line}) << refusal.name << ": and no DSM call";
    }
}

TEST_F(DsmBaseTest, DsmThatRefusesToCloseIsReportedAsAFailure)
{
    m_sandbox.addScanner("scanner", "ProductName=Scanner\n");
    ASSERT_TRUE(m_dsm.loadDSM("twain_32.dll"));
    ASSERT_TRUE(m_dsm.openDSM());
    // An identity without a name opens the sandbox's one scanner.
    TW_IDENTITY source{};
    ASSERT_TRUE(m_dsm.openDS(source));

    // The DSM refuses while a source is open.
    EXPECT_FALSE(m_dsm.closeDSM());
    // The failed close leaves the state at 3, so the source still counts as open and can be closed
    // later.
    EXPECT_EQ(m_dsm.state(), 3);
    EXPECT_EQ(m_log.lines().back(), "ERROR Failed to close the DSM");
    EXPECT_EQ(m_dsm.getConditionCodeText().toStdString(), "TWCC_SEQERROR");

    // Succeeds where closeDSM failed because it closes the source before the DSM.
    m_dsm.shutdown();
    EXPECT_EQ(m_dsm.state(), 0);
}

// One call must take all four steps, 4 to 3 to 2 to 1 to 0, and the last four log lines prove
// their order.
TEST_F(DsmBaseTest, ShutdownFromAnEnabledSourceStepsDownToNothing)
{
    m_sandbox.addScanner("scanner", "ProductName=Scanner\nPages=0\nCloseRequestAfterLastPage=false\n");
    ASSERT_TRUE(m_dsm.loadDSM("twain_32.dll"));
    ASSERT_TRUE(m_dsm.openDSM());
    ASSERT_TRUE(m_dsm.openDS(TW_IDENTITY{}));
    ASSERT_TRUE(m_dsm.enableDS(0, TRUE));
    dropPostedMessages();
    m_dsm.shutdown();
    EXPECT_EQ(m_dsm.state(), 0);
    const auto lines = m_log.lines();
    // Going back four lines is within bounds: loading, opening the DSM, opening the source and
    // enabling it have logged before.
    EXPECT_EQ(
        std::vector<std::string>(lines.end() - 4, lines.end()),
        (std::vector<std::string>{"INFO Datasource disabled", "INFO Data source successfully closed",
                                  "INFO Successfully disconnected the DSM", "INFO Successfully unloaded the DSM"}));
}

TEST_F(DsmBaseTest, FailuresOfTheSourceAreLoggedAtTheirLevels)
{
    // The triplet is data group, data type and message; this one is the request that enables a
    // source, so opening still works.
    m_sandbox.addScanner("scanner", "ProductName=Scanner\nFailTriplets=1/9/0x502\n");
    ASSERT_TRUE(m_dsm.loadDSM("twain_32.dll"));
    ASSERT_TRUE(m_dsm.openDSM());
    // No scanner has this name. The DSM stays open at state 2, which lets the next opening go
    // ahead without a reload.
    TW_IDENTITY missing{};
    std::strcpy(missing.ProductName, "Missing");
    EXPECT_FALSE(m_dsm.openDS(missing));
    EXPECT_EQ(m_log.lines().back(), "FATAL Failed to open data source.");
    EXPECT_EQ(m_dsm.getConditionCodeText(), "TWCC_NODS");
    EXPECT_EQ(m_dsm.state(), 2);

    ASSERT_TRUE(m_dsm.openDS(TW_IDENTITY{}));
    EXPECT_FALSE(m_dsm.enableDS(0, FALSE));
    EXPECT_EQ(m_log.lines().back(), "FATAL Cannot enable source");
    // A source that could not be enabled remains open.
    EXPECT_EQ(m_dsm.state(), 3);
    m_dsm.shutdown();
}

// A condition code and the text expected for it.
struct ConditionCase
{
    int code;
    const char *text;
};

TEST_F(DsmBaseTest, ConditionCodesHaveTheirStandardNamesAndOthersNone)
{
    // Besides named codes, the rows probe the gap at 7 and 8, the first number past the last name
    // (29) and the largest 16-bit value.
    const ConditionCase cases[] = {
        {0, "TWCC_SUCCESS"},     {1, "TWCC_BUMMER"},      {6, "TWCC_BADCAP"},    {7, "NO ERROR"},
        {8, "NO ERROR"},         {9, "TWCC_BADPROTOCOL"}, {11, "TWCC_SEQERROR"}, {23, "TWCC_CHECKDEVICEONLINE"},
        {28, "TWCC_DOCTOODARK"}, {29, "NO ERROR"},        {0xFFFF, "NO ERROR"},
    };
    // Here the failing triplet is the opening of the source, so the loop below can provoke one
    // condition after another without leaving state 2.
    m_sandbox.addScanner("scanner", "ProductName=Scanner\nFailTriplets=1/3/0x401\n");
    ASSERT_TRUE(m_dsm.loadDSM("twain_32.dll"));
    ASSERT_TRUE(m_dsm.openDSM());
    const QString settings = m_sandbox.windowsDirectory() + "/twain_32/scanner.ini";
    // The scanner's settings reader keeps a file it read by its size and time,
    // which two quick writes of the same size can share: each write gets a time of its own.
    const QDateTime firstWrite = QDateTime::currentDateTime();
    int writes = 0;
    for (const auto &c : cases) {
        // A source that refuses to open hands its condition to the DSM.
        QFile file(settings);
        // Opening for writing empties the file, so the former condition is gone before the new one
        // is written.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QString("FailTriplets=1/3/0x401\nFailCondition=%1\n").arg(c.code).toUtf8());
        // The bytes must be on their way to the file before its time is set; a later write, on
        // closing, would replace that time with the current one.
        file.flush();
        // The times run from 1 second after firstWrite for the first case to 11 for the last,
        // however fast the loop goes.
        file.setFileTime(firstWrite.addSecs(++writes), QFileDevice::FileModificationTime);
        file.close();
        EXPECT_FALSE(m_dsm.openDS(TW_IDENTITY{}));
        EXPECT_EQ(m_dsm.getConditionCodeText().toStdString(), c.text) << c.code;
    }
    // Closing succeeds at once because none of the failed openings left a source open.
    EXPECT_TRUE(m_dsm.closeDSM());
    EXPECT_TRUE(m_dsm.unloadDSM());
}

// Loading tries the full path in the system Windows directory and then the bare name; the path in
// the log tells which of the two worked.
TEST_F(DsmBaseTest, DsmIsLookedForInTheSystemWindowsDirectoryThenByBareName)
{
    QTemporaryDir elsewhere;
    // A library by that name without DSM_Entry, where the DSM is looked for first.
    QFile::copy(TEST_SCANNER_LIBRARY, elsewhere.path() + "/fake_dsm.so");
    {
        // The variable holds for this block alone, so the next one starts with its own folder.
        ScopedEnvironmentVariable folder("ZQN_SYSTEM_WINDOWS_DIR", elsewhere.path());
        EXPECT_FALSE(m_dsm.loadDSM("fake_dsm.dll"));
        EXPECT_EQ(m_dsm.state(), 0);
        // One warning for each way to fail: the first library was found but lacks the entry point,
        // and after the bare name found nothing either, the load as a whole is given up.
        EXPECT_EQ(m_log.lines(), (std::vector<std::string>{
                                     "WARN Could not find DSM_Entry function in DSM: " + elsewhere.path().toStdString()
                                         + "/fake_dsm.dll",
                                     "WARN Could not load DSM: fake_dsm.dll",
                                 }));
        // Not in the system Windows directory: found by the system's search.
        EXPECT_TRUE(m_dsm.loadDSM("twain_32.dll"));
        EXPECT_EQ(m_log.lines().back(), "INFO Successfully loaded the DSM: twain_32.dll");
        EXPECT_TRUE(m_dsm.unloadDSM());
    }
    {
        // At 300 characters the folder is too long for the directory query, which reports an
        // error; the loader warns and goes on to the bare name. The warning is therefore the line
        // before the success message.
        ScopedEnvironmentVariable tooLong("ZQN_SYSTEM_WINDOWS_DIR", QString(300, 'x'));
        EXPECT_TRUE(m_dsm.loadDSM("twain_32.dll"));
        const auto lines = m_log.lines();
        EXPECT_EQ(lines[lines.size() - 2], "WARN function GetSystemWindowsDirectory reported an error!");
        EXPECT_TRUE(m_dsm.loadDSM("twain_32.dll")) << "already loaded";
        EXPECT_TRUE(m_dsm.unloadDSM());
        // Unloading with nothing loaded counts as success, so cleanup may call it twice.
        EXPECT_TRUE(m_dsm.unloadDSM()) << "nothing loaded";
        EXPECT_EQ(m_log.lines().back(), "INFO Successfully unloaded the DSM");
    }
    // With no DSM loaded, a direct call returns failure and logs the reason instead of going
    // through an entry point that is not there.
    EXPECT_EQ(m_dsm.callDSM(nullptr, nullptr, DG_CONTROL, DAT_STATUS, MSG_GET, nullptr), TWRC_FAILURE);
    EXPECT_EQ(m_log.lines().back(), "ERROR DSM not loaded!");
}

} // namespace
