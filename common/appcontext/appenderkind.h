#pragma once

#include <QString>

#include <array>
#include <optional>

namespace quillmere::logging {

// The five appender kinds that every program can configure, in the order in
// which the configuration lists them.
enum class AppenderKind { Console, Win32Debug, File, RollingFile, DailyRollingFile };

constexpr std::array<AppenderKind, 5> ALL_APPENDER_KINDS = {AppenderKind::Console, AppenderKind::Win32Debug,
                                                            AppenderKind::File, AppenderKind::RollingFile,
                                                            AppenderKind::DailyRollingFile};

// How a kind is stored and which of the record's fields it uses.
struct AppenderKindTraits
{
    const char *subKey; // below "<group>//Logging//"
    const char *className; // the log4cplus appender class
    bool hasFileName;
    bool hasMaxFileSize;
    bool hasMaxBackupIndex;
    bool hasSchedule;
};

const AppenderKindTraits &traitsOf(AppenderKind kind);

// The kind whose appender class this is, compared without regard to case.
std::optional<AppenderKind> kindOfClass(const std::optional<QString> &className);

} // namespace quillmere::logging
