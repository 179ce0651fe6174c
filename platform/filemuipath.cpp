/*
 * Finds the language files of a file by listing the folder it lies in and probing each entry for a
 * matching ".mui" file. An entry counts only if its name has the form of a language name and the
 * file below it exists. The listing is sorted first, and that order carries through to the result.
 */
#include "platform/filemuipath.h"

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

namespace platform {

namespace {

bool isAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isAsciiLetterOrDigit(char c)
{
    return isAsciiLetter(c) || (c >= '0' && c <= '9');
}

// Two or three letters, then parts of two to eight letters or digits, each
// after a "-".
bool isLanguageName(const std::string &name)
{
    std::size_t begin = 0;
    for (bool first = true;; first = false) {
        // Without a further "-", find gives npos and min turns it into the end of the name.
        // "sr-Latn-RS" is checked as parts of 2, 4 and 2; "en-" fails on an empty last part.
        const std::size_t end = std::min(name.find('-', begin), name.size());
        const std::size_t length = end - begin;
        const auto from = name.begin() + static_cast<std::ptrdiff_t>(begin);
        const auto to = name.begin() + static_cast<std::ptrdiff_t>(end);
        const bool fits = first ? length >= 2 && length <= 3 && std::all_of(from, to, isAsciiLetter)
                                : length >= 2 && length <= 8 && std::all_of(from, to, isAsciiLetterOrDigit);
        if (!fits)
            return false;
        if (end == name.size())
            return true;
        begin = end + 1;
    }
}

bool isRegularFile(const std::string &path)
{
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

std::vector<std::string> entriesOf(const std::string &folder)
{
    std::vector<std::string> names;
    DIR *entries = ::opendir(folder.c_str());
    if (entries == nullptr)
        return names;
    while (const dirent *entry = ::readdir(entries))
        names.emplace_back(entry->d_name);
    ::closedir(entries);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

std::vector<LanguageFile> fileMuiPaths(const std::string &filePath)
{
    const std::size_t slash = filePath.rfind('/');
    const std::string muiName = filePath.substr(slash == std::string::npos ? 0 : slash + 1) + ".mui";
    std::string folder = slash == std::string::npos ? std::string(".") : filePath.substr(0, slash);
    // A file directly under the root, such as "/app", leaves nothing before its slash.
    if (folder.empty())
        folder = "/";
    std::vector<LanguageFile> files;
    for (const std::string &language : entriesOf(folder)) {
        const std::string path = folder + '/' + language + '/' + muiName;
        // The name test also drops the "." and ".." that readdir returns.
        if (isLanguageName(language) && isRegularFile(path))
            files.push_back({language, path});
    }
    return files;
}

} // namespace platform
