#pragma once

#include "appcontext/appenderinfo.h"
#include "appcontext/appenderkind.h"

#include <QSettings>

#include <memory>

namespace quillmere::logging {

// The layout of the file, console and daily appenders unless configured otherwise.
extern const char STANDARD_CONVERSION_PATTERN[];
// The debugger-output layout: the debugger stamps its own time.
extern const char DEBUG_OUTPUT_CONVERSION_PATTERN[];

// The stored record of a kind, read from settings positioned in a group's
// "Logging" sub-key; none when the kind's sub-key is absent. Values missing in
// an existing sub-key take their defaults; a file kind without a "filename"
// value writes to `defaultFileName`.
std::unique_ptr<AppenderInfo> readAppenderInfo(const QSettings &logging, AppenderKind kind,
                                               const std::optional<QString> &defaultFileName);

// The disabled record a kind gets when nothing is stored for it.
std::unique_ptr<AppenderInfo> standardAppenderInfo(AppenderKind kind, const std::optional<QString> &fileName);

// Writes the record below `prefix` ("<group>//Logging//").
void writeAppenderInfo(QSettings &settings, const QString &prefix, AppenderKind kind, const AppenderInfo &record);

} // namespace quillmere::logging
