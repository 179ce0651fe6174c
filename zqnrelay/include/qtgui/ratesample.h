#pragma once

#include <cstdint>

// The bytes of one traffic event and the tick count at which it arrived.
struct RateSample
{
    std::uint32_t value;
    std::uint32_t time;
};
