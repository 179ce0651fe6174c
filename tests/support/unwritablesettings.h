#pragma once

#include "support/filesizelimit.h"
#include "support/scopedenvironmentvariable.h"

#include <QTemporaryDir>

#include <optional>
#include <ostream>

namespace testing_support {

// While it lives, no write reaches the user's settings file, also for root,
// whom missing write permission would not stop.
class UnwritableUserSettings
{
public:
    enum class Way {
        // The file stays where it is but cannot grow (nor can any file of the
        // process): Qt holds what it could not write in its copy of the file.
        FileSizeLimited,
        // The settings folder named is a file: no settings file can be made
        // there, and nothing is read from there either.
        FolderIsAFile,
    };

    explicit UnwritableUserSettings(Way way);

private:
    QTemporaryDir m_folder;
    std::optional<FileSizeLimit> m_limit;
    std::optional<ScopedEnvironmentVariable> m_userFolder;
};

// "FileSizeLimited" or "FolderIsAFile", for the names of the tests of each.
const char *wayName(UnwritableUserSettings::Way way);
void PrintTo(UnwritableUserSettings::Way way, std::ostream *out);

} // namespace testing_support
