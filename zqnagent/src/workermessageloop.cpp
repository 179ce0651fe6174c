#include "helpers/workermessageloop.h"

#include "threads/workermessages.h"
#include "utilities/componentlogger.h"
#include "zqntwaintunnel/syncedpacketqueue.h"

#include <log4cplus/loggingmacros.h>

using quillmere::common::SyncedPacketQueue;

namespace {

ZQN_COMPONENT_LOGGER("initialization")

// What the window procedure saw of the worker's messages while a call that
// runs its own message loop was under way. Main thread only.
struct MissedMessages
{
    int packets = 0;
    bool exit = false;
};
MissedMessages missed;

} // namespace

WorkerMessageLoop::WorkerMessageLoop(HWND window, SyncedPacketQueue &clientQueue, PacketHandler handler,
                                     SourceFilter sourceFilter)
    : m_window(window)
    , m_clientQueue(clientQueue)
    , m_handler(std::move(handler))
    , m_sourceFilter(std::move(sourceFilter))
{
    missed = {};
}

WorkerMessageLoop::~WorkerMessageLoop() = default;

void WorkerMessageLoop::noteMissedMessage(UINT message)
{
    if (message == WM_PACKET_RECEIVED)
        ++missed.packets;
    else if (message == WM_EXIT_WORKER)
        missed.exit = true;
}

void WorkerMessageLoop::run()
{
    MSG message{};
    while (GetMessageW(&message, 0, 0, 0) > 0) {
        if (!handle(message))
            break;
        takeUpMissedMessages();
        if (missed.exit) {
            closeWindow();
            break;
        }
    }
}

bool WorkerMessageLoop::handle(const MSG &message)
{
    if (message.hwnd == m_window && message.message == WM_PACKET_RECEIVED) {
        LOG4CPLUS_TRACE(logger(), "Got message WM_PACKET_RECEIVED");
        handleNextPacket();
        return true;
    }
    if (message.hwnd == m_window && message.message == WM_EXIT_WORKER) {
        LOG4CPLUS_TRACE(logger(), "Got message WM_EXIT_WORKER");
        closeWindow();
        return false;
    }
    if (m_sourceFilter && m_sourceFilter(message))
        return true;
    TranslateMessage(&message);
    DispatchMessageW(&message);
    return true;
}

void WorkerMessageLoop::handleNextPacket()
{
    // Every packet belongs to this worker: the first one whatever its tags.
    SyncedPacketQueue::PacketPtr packet = m_clientQueue.takePacketFor({SyncedPacketQueue::Key::Field::OwnerTag, 0});
    if (packet)
        m_handler(packet);
}

// The reader posts its exit after the packets it queued before: they are handled
// first, as the loop itself would have.
void WorkerMessageLoop::takeUpMissedMessages()
{
    while (missed.packets > 0) {
        --missed.packets;
        handleNextPacket();
    }
}

void WorkerMessageLoop::closeWindow()
{
    if (IsWindow(m_window))
        SendMessageW(m_window, WM_CLOSE, 0, 0);
}
