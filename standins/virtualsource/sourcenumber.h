#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The local data-source id that a copy of the virtual data source serves: n of
// its file name "zqnDS_<n>.ds" (any letter case, as Windows names are), from 1
// to 10. Nothing for any other name.
std::optional<std::uint32_t> sourceNumberOf(const std::string &path);

// The same for the library this code was loaded from.
std::optional<std::uint32_t> ownSourceNumber();
