#pragma once

// The guard every header accessor of both packet forms starts with. Each
// accessor names itself in the exception ("while calling getLength()"); the
// exception class is the packet form's own, found in the class's scope.
#define ZQN_REQUIRE_INITIALISED(operation)                                                                             \
    if (!m_initialised)                                                                                                \
    ZQN_THROW(PacketUninitializedException, L"while calling " operation L"()")
