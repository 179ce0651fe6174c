#pragma once

#include "appcontext/applicationcontextbaselogreg.h"
#include "appcontext/singletonbase.h"

#include <QMutex>
#include <QString>

namespace quillmere::zqnscan {

// The lister's context: the logging configuration of the settings group
// "EndPoint", written to zqnScanDSL.log; no appenders of its own.
class AppContextDSLister : public common::SingletonBase<AppContextDSLister>, public common::ApplicationContextBaseLogReg
{
public:
    QMutex &getMutex() override { return m_mutex; }
    QMutex &getSecondaryField() override { return m_secondaryMutex; }
    QString getLogFileName() const override;
    QString getSettingsGroup() const override;
    void saveExtraAppenderInfo(const logging::AppenderInfo &record, const QString &group) override;
    void setupExtraAppenders(common::AppenderInfoList &list, const QString &group) override;
    void storeExtraAppenderInfo(const logging::AppenderInfo &record) override;

private:
    friend class common::SingletonBase<AppContextDSLister>;
    AppContextDSLister();

    QMutex m_mutex;
    QMutex m_secondaryMutex;
};

} // namespace quillmere::zqnscan
