/*
 * Goes through the text once from left to right, pairing percent signs and appending to the
 * result; a substituted value is not scanned again, so percent signs inside it stay as they are.
 */
#include "platform/environmentstrings.h"

#include <cstdlib>

namespace platform {

std::string expandEnvironmentStrings(const std::string &text)
{
    std::string expanded;
    std::size_t position = 0;
    while (position < text.size()) {
        const std::size_t open = text.find('%', position);
        const std::size_t close = open == std::string::npos ? std::string::npos : text.find('%', open + 1);
        if (close == std::string::npos) {
            expanded += text.substr(position);
            break;
        }
        expanded += text.substr(position, open - position);
        const std::string name = text.substr(open + 1, close - open - 1);
        const char *value = name.empty() ? nullptr : std::getenv(name.c_str());
        // With A undefined and B set to x, "%A%B%" becomes "%Ax"; "%%" has an empty name and stays
        // "%%".
        if (value == nullptr) {
            // The closing sign may open the next name, as it does on Windows.
            expanded += '%' + name;
            position = close;
            continue;
        }
        expanded += value;
        position = close + 1;
    }
    return expanded;
}

} // namespace platform
