/*
 * Gives the shared logging base the lister's log path and settings group.
 */
#include "lister/appcontextdslister.h"

namespace quillmere::zqnscan {

AppContextDSLister::AppContextDSLister()
{
    // Virtual calls made from here reach this class's overrides, since its constructor body is
    // already running.
    initLogging();
}

QString AppContextDSLister::getLogFileName() const
{
    return QStringLiteral("/Quillmere/ZQN-SCAN/Debug/zqnScanDSL.log");
}

QString AppContextDSLister::getSettingsGroup() const
{
    return QStringLiteral("EndPoint");
}

void AppContextDSLister::saveExtraAppenderInfo(const logging::AppenderInfo &, const QString &) {}

void AppContextDSLister::setupExtraAppenders(common::AppenderInfoList &, const QString &) {}

void AppContextDSLister::storeExtraAppenderInfo(const logging::AppenderInfo &) {}

} // namespace quillmere::zqnscan
