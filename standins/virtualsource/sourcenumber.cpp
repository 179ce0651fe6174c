/*
 * Reads a data source's number from a library's file name, taken either from a given path or from
 * the module that contains this code.
 */
#include "sourcenumber.h"

#include "platform/module.h"

#include <filesystem>
#include <regex>

namespace {

constexpr std::uint32_t HighestSourceNumber = 10;

} // namespace

std::optional<std::uint32_t> sourceNumberOf(const std::string &path)
{
    static const std::regex name("zqnDS_([1-9][0-9]?)\\.ds", std::regex::icase);
    const std::string fileName = std::filesystem::path(path).filename().string();
    std::smatch match;
    if (!std::regex_match(fileName, match, name))
        return std::nullopt;
    // The pattern admits one or two digits without a leading zero, so stoul cannot throw; 11 to 99
    // still match and are turned away below.
    const auto number = static_cast<std::uint32_t>(std::stoul(match[1].str()));
    if (number > HighestSourceNumber)
        return std::nullopt;
    return number;
}

std::optional<std::uint32_t> ownSourceNumber()
{
    const std::optional<std::string> path = platform::modulePathOf(reinterpret_cast<const void *>(&ownSourceNumber));
    return path ? sourceNumberOf(*path) : std::nullopt;
}
