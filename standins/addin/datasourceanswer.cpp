/*
 * Lays the payload out in a fixed order: 1 + 4 + 16 + 4 * 4 = 37 bytes come before the identity,
 * which fills the rest.
 */
#include "datasourceanswer.h"

wire::Bytes dataSourceAnswerPayload(std::uint32_t dataSourceId, const std::array<std::uint8_t, 16> &identifier,
                                    const ConnectionSettings &settings, const TW_IDENTITY &identity)
{
    wire::Bytes payload{1};
    wire::appendU32(payload, dataSourceId);
    payload.insert(payload.end(), identifier.begin(), identifier.end());
    wire::appendU32(payload, static_cast<std::uint32_t>(settings.compression));
    wire::appendU32(payload, static_cast<std::uint32_t>(settings.jpegQuality));
    wire::appendU32(payload, static_cast<std::uint32_t>(settings.zipLevel));
    wire::appendU32(payload, settings.rdpClientWindow);
    // The identity goes out as its raw memory, so the struct's packing and field order are part of
    // the format.
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(&identity);
    payload.insert(payload.end(), bytes, bytes + sizeof identity);
    return payload;
}
