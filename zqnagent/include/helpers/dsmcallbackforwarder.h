#pragma once

#include "platform/windowmessages.h"
#include "twain/twaintypes.h"

class DsmWrapper;
namespace quillmere::common {
class SyncedPacketQueue;
}

// The data source's notifications to its application (transfer ready, close
// request, close OK, device event) reach the worker as window messages that the
// source claims while it is enabled; each goes to the host as a DAT_NULL request
// of the worker's own.
class DsmCallbackForwarder
{
public:
    DsmCallbackForwarder(DsmWrapper &dsm, quillmere::common::SyncedPacketQueue &forwarderQueue);

    // Hands a window message to the enabled source first; true when it was the
    // source's, and must then be neither translated nor dispatched.
    bool passToSource(const MSG &message);
    // Queues the notification for the host, ahead of no answer: callbacks are not held back.
    void forwardDsmCallback(TW_UINT16 message);

private:
    DsmWrapper &m_dsm;
    quillmere::common::SyncedPacketQueue &m_forwarderQueue;
};
