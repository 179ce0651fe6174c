// The worker's message loop on this thread, with a packet handler that runs a
// nested loop as a data source's modal loop does during a DSM call.
#include "helpers/workermessageloop.h"
#include "helpers/workerwindow.h"
#include "packet/basepacket.h"
#include "support/packetbytes.h"
#include "support/watchdog.h"
#include "support/wirebytes.h"
#include "threads/workermessages.h"
#include "zqntwaintunnel/syncedpacketqueue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using quillmere::common::SyncedPacketQueue;

namespace {

const char16_t className[] = u"WorkerMessageLoopTest";

HWND workerWindow()
{
    static const ATOM registered = [] {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = workerWindowProc;
        windowClass.lpszClassName = className;
        return RegisterClassW(&windowClass);
    }();
    return registered ? CreateWindowExW(0, className, u"", 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr) : 0;
}

// What the reader does for one packet.
void receive(SyncedPacketQueue &queue, HWND window, std::uint32_t type)
{
    wire::Header header;
    header.type = type;
    SyncedPacketQueue::PacketPtr packet = testing_support::packetFrom(wire::packet(header, {1}));
    queue.push(packet);
    PostMessageW(window, WM_PACKET_RECEIVED, 0, 0);
}

// Dispatches everything waiting, as a data source's own loop would.
void runNestedLoop()
{
    MSG message{};
    while (PeekMessageW(&message, 0, 0, 0, PM_REMOVE))
        DispatchMessageW(&message);
}

} // namespace

TEST(WorkerMessageLoop, PacketsAndTheExitThatANestedLoopDispatchesAreHandledAfterTheCall)
{
    // Without the take-up the loop would wait for ever for messages that are gone.
    testing_support::Watchdog watchdog(20);
    SyncedPacketQueue queue;
    const HWND window = workerWindow();
    ASSERT_NE(window, 0u);
    std::vector<std::uint32_t> handled;
    const auto handler = [&](const SyncedPacketQueue::PacketPtr &packet) {
        handled.push_back(packet->getType());
        if (handled.size() > 1)
            return;
        receive(queue, window, 2);
        receive(queue, window, 3);
        PostMessageW(window, WM_EXIT_WORKER, 0, 0);
        runNestedLoop();
    };
    receive(queue, window, 1);

    WorkerMessageLoop(window, queue, handler).run();

    EXPECT_EQ(handled, (std::vector<std::uint32_t>{1, 2, 3})) << "in the order the reader queued them";
    EXPECT_FALSE(IsWindow(window)) << "the exit closed the window";
}

TEST(WorkerMessageLoop, AMessageForAnEmptyQueueDoesNothing)
{
    testing_support::Watchdog watchdog(20);
    SyncedPacketQueue queue;
    const HWND window = workerWindow();
    int handled = 0;
    PostMessageW(window, WM_PACKET_RECEIVED, 0, 0);
    PostMessageW(window, WM_EXIT_WORKER, 0, 0);
    PostMessageW(window, WM_EXIT_WORKER, 0, 0);

    WorkerMessageLoop(window, queue, [&](const SyncedPacketQueue::PacketPtr &) { ++handled; }).run();

    EXPECT_EQ(handled, 0);
    EXPECT_FALSE(IsWindow(window));
    runNestedLoop(); // the second exit, which the reader also posts, finds no window
}
