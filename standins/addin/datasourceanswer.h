#pragma once

#include "support/wirebytes.h"
#include "twain/twaintypes.h"

#include <array>
#include <cstdint>

// The four words of a data-source answer after the identifier.
struct ConnectionSettings
{
    std::int32_t compression = 0;
    std::int32_t jpegQuality = 0;
    std::int32_t zipLevel = 0;
    std::uint32_t rdpClientWindow = 0;
};

// The 193-byte payload of a data-source answer: kind 1, the add-in's data-source
// id, the identifier, the connection settings and the source's identity.
wire::Bytes dataSourceAnswerPayload(std::uint32_t dataSourceId, const std::array<std::uint8_t, 16> &identifier,
                                    const ConnectionSettings &settings, const TW_IDENTITY &identity);
