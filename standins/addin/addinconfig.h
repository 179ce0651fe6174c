#pragma once

#include "imageanswertap.h"
#include "twain/twaintypes.h"
#include "workerendpoint.h"

#include <QStringList>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// What the add-in stand-in offers and how it answers, from its command line.
struct AddinConfig
{
    struct Source
    {
        std::uint32_t remoteId;
        std::array<std::uint8_t, 16> identifier;
        TW_IDENTITY identity;
    };

    std::string channelName = "ZQNSCAN";
    std::vector<Source> sources;
    // Answer the hello on the channel with a redirection to a TCP port of our own.
    bool redirectToTcp = false;
    bool acceptRelay = true;
    std::array<std::uint16_t, 4> version{1, 1, 376, 0};
    std::string prefix = "[ZQN] ";
    // A log line sent, as a worker's log event, just before the tunnel information answer.
    std::string logLine;
    // A forwarded triplet of this type is answered by ending its connection.
    std::optional<std::uint32_t> destroyOnType;
    // After the handshake, read nothing more: a client that hangs.
    bool stallAfterHandshake = false;
    // Answer the hello, then nothing more: the relay's handshake waits for ever.
    bool stallInHandshake = false;
    // Answer the tunnel information request with log events (the log line),
    // for ever: the relay's handshake always has something to read.
    bool endlessHandshake = false;
    // Answer a tunnel request only after the packet that follows it has come.
    bool holdTunnelAnswer = false;
    // Before answering a tunnel request, send an identity packet addressed to
    // this connection number, as a confused client might.
    std::optional<std::uint32_t> strayIdentityTo;
    // The worker program started for each tunnel request, and where the
    // workers reach the add-in. Without a worker program, triplets are answered
    // from the script below.
    std::string workerProgram;
    WorkerEndpoint::Settings workerEndpoint;
    // What happens to the image answers of the workers on their way.
    ImageAnswerTap::Settings imageAnswers;
    // Answers to forwarded triplets by type, each the payloads of the packets
    // that answer one request, in order; a type without a script is echoed.
    std::map<std::uint32_t, std::vector<std::vector<std::uint8_t>>> scriptedAnswers;
    // Triplet types answered in several packets, as an image transfer is: how many.
    std::map<std::uint32_t, int> answerParts;
    // Triplet types before whose scripted answer the client's data source
    // notifies its application (a DAT_NULL request with this message), as a
    // worker forwards a notification that comes during the call.
    std::map<std::uint32_t, std::uint16_t> notifications;

    // Parses the arguments (without the program name); throws std::invalid_argument.
    static AddinConfig fromArguments(const QStringList &arguments);
};
