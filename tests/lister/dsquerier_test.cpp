// The lister's blocks and its choice of sources, in this process.
#include "lister/dslistenerwindow.h"
#include "lister/dsquerier.h"
#include "platform/adaptersinfo.h"
#include "platform/windowmessages.h"
#include "support/loggercapture.h"
#include "support/twainsandbox.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

namespace {

using testing_support::LoggerCapture;

// Both using-declarations are public here, so a test can build the querier on its own stream and
// hand it an identity directly, with no data source manager taking part.
class VisibleQuerier : public DSQuerier
{
public:
    using DSQuerier::DSQuerier;
    using DSQuerier::onDataSourceIdentity;
};

// The machine has one adapter, 02:00:00:00:00:07, while the object lives.
class OneAdapter
{
public:
    // The replacement holds for the whole process until the destructor runs, so an instance has to
    // outlive each call whose output depends on the adapters.
    OneAdapter()
    {
        platform::replaceMachineAdapters(std::vector<platform::AdapterInfo>{{3, 6, 6, {2, 0, 0, 0, 0, 7}, "eth0"}});
    }
    ~OneAdapter() { platform::restoreMachineAdapters(); }
};

// Copies at most the 34 bytes of a TW_STR32. A shorter name ends in a NUL because the identity
// starts zeroed; one of 34 characters or more fills the field and leaves no NUL.
TW_IDENTITY namedIdentity(const std::string &name)
{
    TW_IDENTITY identity{};
    std::memcpy(identity.ProductName, name.data(), std::min(name.size(), sizeof(TW_STR32)));
    return identity;
}

TEST(DSQuerier, WritesABlockByteForByte)
{
    // The MD5_ID line is computed from the adapter's address as well as the names, so without this
    // the expected digest would change from machine to machine.
    const OneAdapter adapter;
    TW_IDENTITY identity{};
    identity.Id = 0xFFFFFFFE;
    identity.Version = {0xFFFF, 7, 2, 43, {}};
    std::memset(identity.Version.Info, 'I', sizeof(TW_STR32)); // no NUL: the protocol numbers follow
    identity.ProtocolMajor = 0xFFFF;
    identity.ProtocolMinor = 4;
    // The top bit is set to pin down the sign: this field is written as a signed number,
    // -2147483645, while Id above, also past the signed range, is written unsigned as 4294967294.
    identity.SupportedGroups = 0x80000003;
    // The apostrophe shows that text goes between the quotes unescaped.
    std::strcpy(identity.ProductFamily, "Fam'ly");
    std::memset(identity.ProductName, 'N', sizeof(TW_STR32)); // no NUL: the identity ends here
    std::ostringstream output;
    VisibleQuerier querier(output);

    querier.onDataSourceIdentity(identity);

    // A TW_STR32 holds 34 bytes, not 32, and all of them must appear when no NUL ends the text
    // sooner.
    const std::string I34(34, 'I');
    const std::string N34(34, 'N');
    // clang-format off
    EXPECT_EQ(output.str(), "ZQNDSLIST:IDENTITY_START\r\n"
                            "ZQNDSLIST:IDENTITY_ID:4294967294\r\n"
                            "ZQNDSLIST:IDENTITY_MANU:''\r\n"
                            "ZQNDSLIST:IDENTITY_PF:'Fam'ly'\r\n"
                            "ZQNDSLIST:IDENTITY_PN:'" + N34 + "'\r\n"
                            "ZQNDSLIST:IDENTITY_PROTMAJOR:65535\r\n"
                            "ZQNDSLIST:IDENTITY_PROTMINOR:4\r\n"
                            "ZQNDSLIST:IDENTITY_SG:-2147483645\r\n"
                            "ZQNDSLIST:IDENTITY_VERSION_CONTRY:43\r\n"
                            "ZQNDSLIST:IDENTITY_VERSION_INFO:'" + I34 + "'\r\n"
                            "ZQNDSLIST:IDENTITY_VERSION_LANG:2\r\n"
                            "ZQNDSLIST:IDENTITY_VERSION_MAJOR:65535\r\n"
                            "ZQNDSLIST:IDENTITY_VERSION_MINOR:7\r\n"
                            // md5 of "02:00:00:00:00:07" "Fam'ly" and 34 times "N"
                            "ZQNDSLIST:MD5_ID:191:222:179:76:128:106:11:95:65:221:215:215:247:91:136:152\r\n"
                            "ZQNDSLIST:IDENTITY_END\r\n");
    // clang-format on
}

struct FilterCase
{
    const char *productName;
    bool listAll;
    bool listed;
};

TEST(DSQuerier, LeavesOutUnnamedSourcesAndVirtualOnesUnlessAllAreAsked)
{
    // An empty name is left out even when all are asked for, whereas the prefix only hides a
    // source when they are not. The prefix matches in either case, but only at the very start:
    // "[ZQN]Remote" has an R as its sixth character, so it is listed.
    const FilterCase cases[] = {
        {"Scanner", false, true},
        {"", false, false},
        {"", true, false},
        {"[ZQN] Remote", false, false},
        {"[ZQN] Remote", true, true},
        {"[zQn] remote", false, false},
        {"[zQn] remote", true, true},
        {"[ZQN]", false, true}, // the prefix is six characters, its space included
        {"[ZQN]Remote", false, true},
        {" [ZQN] Remote", false, true},
    };
    for (const FilterCase &c : cases) {
        // A fresh stream for each row, since any output at all counts as listed.
        std::ostringstream output;
        VisibleQuerier querier(output);
        querier.setListAll(c.listAll);
        querier.onDataSourceIdentity(namedIdentity(c.productName));
        EXPECT_EQ(!output.str().empty(), c.listed) << '"' << c.productName << "\" all=" << c.listAll;
    }
}

TEST(DSQuerier, ListsWithoutAWindowWhenNoneCanBeMade)
{
    // The class is taken: the lister's own cannot be registered.
    WNDCLASSW taken{};
    taken.lpfnWndProc = DefWindowProcW;
    taken.lpszClassName = u"MyWindow_DS_LISTENER";
    // A class name can be registered only once in a module, so the window's own attempt fails
    // after this.
    RegisterClassW(&taken);
    TwainSandbox sandbox;
    sandbox.addScanner("first", "ProductName=First\n");
    // Capture has to begin before the window is constructed, because the constructor is what logs
    // the failure.
    const LoggerCapture log("DSListener");

    const DSListenerWindow window;
    EXPECT_EQ(window.handle(), 0u);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"FATAL Could not register window."});

    std::ostringstream output;
    DSQuerier querier(output);
    // The handle is 0 here, and listing must still reach the sandbox's scanner.
    querier.setParentWindow(window.handle());
    querier.listDataSources();
    // Only the name line is looked for: no adapter is fixed in this test, so the digest in the
    // block depends on the machine.
    EXPECT_NE(output.str().find("ZQNDSLIST:IDENTITY_PN:'First'\r\n"), std::string::npos) << output.str();
}

} // namespace
