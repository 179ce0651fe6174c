// The scanner test on the host: its DSM wrapper scans from a virtual data
// source, through the relay, the add-in stand-in and a worker, the client's
// test scanner, as zqnprobe does when a user tries the tunnel from a session.
#include "../probe/recordingsink.h"
#include "fullchain.h"
#include "support/pagesamples.h"
#include "twain/dsmwrapper.h"

#include "platform/wait.h"
#include "platform/windowmessages.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

using namespace pagesamples;

namespace {

struct ProbePage
{
    const char *pixelType;
    TW_UINT16 twainType;
    // The worker compresses colour pages as JPEG, the others losslessly.
    bool lossless;
};

std::ostream &operator<<(std::ostream &out, const ProbePage &page)
{
    return out << page.pixelType;
}

class ProbeOnTheHost : public FullChain, public ::testing::WithParamInterface<ProbePage>
{
protected:
    void TearDown() override
    {
        m_wrapper.shutdown();
        DestroyWindow(m_window);
        FullChain::TearDown();
    }

    // Opens the virtual data source of the client's scanner as the window does.
    void openVirtualSource()
    {
        ASSERT_TRUE(m_wrapper.loadDSM(m_wrapper.dsmFileName()));
        ASSERT_TRUE(m_wrapper.openDSM());
        ASSERT_TRUE(m_wrapper.getDataSources());
        const auto virtualSource =
            std::find_if(m_sink.sources.begin(), m_sink.sources.end(),
                         [](const TW_IDENTITY &source) { return productName(source) == "[ZQN] Flatbed A"; });
        ASSERT_NE(virtualSource, m_sink.sources.end());
        ASSERT_TRUE(m_wrapper.openDS(*virtualSource));
    }

    // Enables the source and hands it the window messages, as the window does,
    // until it reports pages: the result of their transfer; none when it never
    // did in time.
    std::optional<bool> scan()
    {
        if (!m_wrapper.enableDS(m_window, 0))
            return std::nullopt;
        const std::vector<platform::Waitable> queue{platform::Waitable::readable(zqnMessageQueueDescriptor())};
        MSG message{};
        while (platform::waitForAny(queue, 20000) == platform::WAIT_OBJECT_0) {
            while (PeekMessageW(&message, 0, 0, 0, PM_REMOVE)) {
                const TW_UINT16 notification = m_wrapper.processEvent();
                if (notification == MSG_XFERREADY) {
                    m_wrapper.beginTransfer();
                    return m_wrapper.transferImages();
                }
                if (notification == MSG_CLOSEDSREQ)
                    return std::nullopt;
            }
        }
        return std::nullopt;
    }

    HWND m_window = createApplicationWindow();
    RecordingSink m_sink;
    DSMWrapper m_wrapper{m_sink};
    QTemporaryDir m_folder;
};

} // namespace

TEST_P(ProbeOnTheHost, ScansAPageOfTheClientsScannerShowsAndSavesIt)
{
    const ProbePage probePage = GetParam();
    start(QStringLiteral("PixelType=%1\nWidth=401\nHeight=333\nPages=1\n").arg(probePage.pixelType));
    openVirtualSource();

    ASSERT_EQ(scan(), true);
    ASSERT_EQ(m_sink.images.size(), 1u);
    const PageImage page(401, 333, 100, probePage.twainType, 1);
    const Samples shown = samplesOf(m_sink.images.front(), page.bitsPerPixel());
    const QString path = m_folder.filePath("page.bmp");
    ASSERT_TRUE(m_wrapper.saveImage(path));
    const Samples saved = samplesOf(QImage(path, "BMP"), page.bitsPerPixel());
    if (probePage.lossless) {
        EXPECT_EQ(shown, samplesOf(page));
        EXPECT_EQ(saved, samplesOf(page));
    } else {
        EXPECT_GT(psnr(samplesOf(page), shown), 30.0);
        EXPECT_GT(psnr(samplesOf(page), saved), 30.0);
    }
    EXPECT_TRUE(m_wrapper.disableDS());
    EXPECT_TRUE(m_wrapper.closeDS());
}

INSTANTIATE_TEST_SUITE_P(PixelTypes, ProbeOnTheHost,
                         ::testing::Values(ProbePage{"BW", TWPT_BW, true}, ProbePage{"GRAY", TWPT_GRAY, true},
                                           ProbePage{"RGB", TWPT_RGB, false}),
                         [](const ::testing::TestParamInfo<ProbePage> &info) { return info.param.pixelType; });
