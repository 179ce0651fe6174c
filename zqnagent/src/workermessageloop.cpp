#include "helpers/workermessageloop.h"

#include "appcontext/appcontextdatasourceworker.h"
#include "helpers/receivedpacket.h"
#include "threads/workermessages.h"
#include "utilities/componentlogger.h"
#include "zqntwaintunnel/syncedpacketqueue.h"

#include <log4cplus/loggingmacros.h>

using quillmere::common::SyncedPacketQueue;
using quillmere::zqnscan::AppContextDataSourceWorker;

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

WorkerMessageLoop::WorkerMessageLoop(HWND window)
    : m_window(window)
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
    TranslateMessage(&message);
    DispatchMessageW(&message);
    return true;
}

void WorkerMessageLoop::handleNextPacket()
{
    SyncedPacketQueue &queue = *AppContextDataSourceWorker::instance().getClientQueue();
    // Every packet belongs to this worker: the first one whatever its tags.
    SyncedPacketQueue::PacketPtr packet = queue.takePacketFor({SyncedPacketQueue::Key::Field::OwnerTag, 0});
    if (packet)
        handleReceivedPacket(*packet);
}

void WorkerMessageLoop::takeUpMissedMessages()
{
    while (missed.packets > 0 && !missed.exit) {
        --missed.packets;
        handleNextPacket();
    }
}

void WorkerMessageLoop::closeWindow()
{
    if (IsWindow(m_window))
        SendMessageW(m_window, WM_CLOSE, 0, 0);
}
