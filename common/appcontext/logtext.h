#pragma once

#include <QString>

#include <log4cplus/tstring.h>

namespace quillmere::logging {

// log4cplus is built with narrow characters here: wide texts reach it as UTF-8.
inline log4cplus::tstring toLogText(const QString &text)
{
    return text.toStdString();
}

} // namespace quillmere::logging
