#pragma once

#include "support/wirebytes.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

// What the add-in stand-in does, as a test asks, to the image transfer
// answers on their way from a worker to the relay: it keeps a copy of each
// packet, as the worker sent it, in a folder ("<n>.packet", n counting from 1
// in the order they pass); it spoils one part of an answer in parts (the part
// then claims an index beyond the count); or it hangs up on the worker when
// one part comes, as a worker that goes in the middle of a transfer.
class ImageAnswerTap
{
public:
    struct Settings
    {
        std::string keptFolder;
        std::optional<std::uint32_t> spoiledPart;
        std::optional<std::uint32_t> hangUpAtPart;
    };

    explicit ImageAnswerTap(Settings settings);

    // False when the worker is to be hung up on instead of the packet relayed.
    bool pass(wire::Bytes &packet);

private:
    void keep(const wire::Bytes &packet);

    Settings m_settings;
    std::atomic<unsigned> m_kept{0};
};
