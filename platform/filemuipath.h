#pragma once

#include <string>
#include <vector>

// GetFileMUIPath with MUI_LANGUAGE_NAME | MUI_USE_SEARCH_ALL_LANGUAGES,
// enumerated to its end: the language resource files of a file. The resources
// of <folder>/<name> in a language are <folder>/<language>/<name>.mui, where
// the language is named as Windows names them ("en-US", "sr-Latn-RS"); a
// folder of another name is no language.
namespace platform {

struct LanguageFile
{
    std::string language;
    std::string path;
};

// In the order of the languages' names; none when the file's folder cannot be read.
std::vector<LanguageFile> fileMuiPaths(const std::string &filePath);

} // namespace platform
