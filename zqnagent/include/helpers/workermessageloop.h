#pragma once

#include "platform/windowmessages.h"

#include "zqntwaintunnel/syncedpacketqueue.h"

#include <functional>

// The worker's message loop on the main thread: one received packet per
// WM_PACKET_RECEIVED, in the order the reader queued them, until
// WM_EXIT_WORKER or the end of the thread's messages. Messages for the worker
// that were dispatched past the loop (by a data source's own loop) are taken up
// after the message being handled, so no packet waits and no exit is lost.
// Every other message goes to the source filter first, as an enabled data source
// must see the application's messages.
class WorkerMessageLoop
{
public:
    using PacketHandler = std::function<void(const quillmere::common::SyncedPacketQueue::PacketPtr &)>;
    // True when the message was the data source's: it is then not dispatched.
    using SourceFilter = std::function<bool(const MSG &)>;

    // Takes the packets from `clientQueue` (the worker's client queue) and
    // hands each to `handler`.
    WorkerMessageLoop(HWND window, quillmere::common::SyncedPacketQueue &clientQueue, PacketHandler handler,
                      SourceFilter sourceFilter = nullptr);
    ~WorkerMessageLoop();
    WorkerMessageLoop(const WorkerMessageLoop &) = delete;
    WorkerMessageLoop &operator=(const WorkerMessageLoop &) = delete;

    void run();

    // Called by the window procedure for the worker's own messages.
    static void noteMissedMessage(UINT message);

private:
    // False once the loop must end.
    bool handle(const MSG &message);
    void handleNextPacket();
    void takeUpMissedMessages();
    void closeWindow();

    HWND m_window;
    quillmere::common::SyncedPacketQueue &m_clientQueue;
    PacketHandler m_handler;
    SourceFilter m_sourceFilter;
};
