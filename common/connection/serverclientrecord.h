#pragma once

#include "platform/handle.h"
#include "utilities/sharedptr.h"
#include "zqntwaintunnel/connectionthreadcontext.h"

namespace quillmere::connection {

class ConnectionServerBase;

// What a server hands to a thread it starts: the thread's context, the handle it
// serves (the listener for the accept thread, the accepted end for a client) and
// the server. The receiver owns the record.
struct ServerClientRecord
{
    common::SharedPtr<common::ConnectionThreadContext> context;
    platform::Handle handle;
    ConnectionServerBase *server = nullptr;
};

} // namespace quillmere::connection
