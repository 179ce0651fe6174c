/*
 * Logs text at PKDBG_LOG_LEVEL; forcedLog skips the level check, hence the test first.
 */
#include "helpers/pkdbglog.h"

#include "appcontext/loglevels.h"

void logPkdbg(const log4cplus::Logger &logger, const std::string &text)
{
    if (logger.isEnabledFor(quillmere::logging::PKDBG_LOG_LEVEL))
        logger.forcedLog(quillmere::logging::PKDBG_LOG_LEVEL, text, __FILE__, __LINE__);
}
