#pragma once

#include "appcontext/appenderinfo.h"

#include <QSettings>

#include <memory>

namespace quillmere::common {

// The record of a program's log-window appender, class "log4cplus::UIAppender",
// kept in the keys "uiappender//..." of the program's logging group.

bool isUiAppenderRecord(const logging::AppenderInfo &record);
// `logging` stands in the logging group. Without a subgroup "uiappender" the
// record is the standard one, enabled; with one, it is off unless that says on.
std::unique_ptr<logging::AppenderInfo> readUiAppenderRecord(const QSettings &logging);

enum class UiPatternKeeping { Always, ForPatternLayoutOnly };
void writeUiAppenderRecord(QSettings &logging, const logging::AppenderInfo &record, UiPatternKeeping pattern);

} // namespace quillmere::common
