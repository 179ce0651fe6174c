#pragma once

#include "platform/handle.h"

#include <vector>

// Which process of this computer is at the other end of a connection, for a
// server that must serve only processes it knows.
namespace platform {

struct PeerProcess
{
    enum class Answer
    {
        // `processId` made the connection.
        OneOfThem,
        // Another process did, or none of this computer.
        NoneOfThem,
        // This computer cannot tell which process made it.
        CannotTell,
    };
    Answer answer = Answer::CannotTell;
    int processId = 0;
};

// Which of `candidates` made the connection: on a Unix socket the process
// that connected, over TCP the one that holds the connecting socket.
PeerProcess peerProcessAmong(const Handle &connection, const std::vector<int> &candidates);

} // namespace platform
