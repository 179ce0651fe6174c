#pragma once

#include "platform/windowstypes.h"
#include "twain/twaintypes.h"

#include <QString>

// The one way the client programs talk to the local TWAIN DSM: loading it,
// opening and closing it with this system's application identity, listing its
// data sources, opening, enabling, disabling and closing one of them, and naming
// the DSM's condition code. Failures are false results with a log line (logger
// "DSMBase"); nothing throws. One thread uses an instance.
//
// States: 0 no DSM loaded, 1 loaded, 2 open, 3 a data source open, 4 enabled,
// 5 transferring (set by a subclass on MSG_XFERREADY).
class DSMBase
{
public:
    DSMBase();
    // Releases nothing: a program's DSM object may live until static destruction,
    // when the DSM and the logging can no longer be called; owners call shutdown.
    virtual ~DSMBase();
    DSMBase(const DSMBase &) = delete;
    DSMBase &operator=(const DSMBase &) = delete;

    void setParentWindow(HWND parent);
    void initAppIdentity();
    TW_UINT16 callDSM(pTW_IDENTITY origin, pTW_IDENTITY destination, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                      TW_MEMREF data);
    bool loadDSM(const QString &fileName);
    bool loadDSMLibrary(const QString &path);
    bool openDSM();
    bool getDataSources();
    bool openDS(const TW_IDENTITY &source);
    bool enableDS(HWND parent, TW_BOOL showUserInterface);
    bool disableDS();
    bool closeDS();
    bool closeDSM();
    bool unloadDSM();
    void shutdown();
    QString getConditionCodeText();

    int state() const { return m_state; }
    const TW_IDENTITY &applicationIdentity() const { return m_applicationIdentity; }
    const TW_IDENTITY &dataSourceIdentity() const { return m_dataSourceIdentity; }
    QString dsmPath() const;

protected:
    // Once for every data source that getDataSources finds.
    virtual void onDataSourceIdentity(TW_IDENTITY identity) = 0;

    // A transfer moves the state on (5 on MSG_XFERREADY, 4 at its end).
    void setState(int state) { m_state = state; }
    // A triplet for the open data source, from this application.
    TW_UINT16 callDataSource(TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF data);
    // A source that the subclass opened through callDSM, as the DSM filled in
    // its identity: the destination of disableDS and closeDS.
    void setDataSourceIdentity(const TW_IDENTITY &identity) { m_dataSourceIdentity = identity; }

private:
    TW_UINT16 callDSMControl(TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF data);
    bool requestEntryPoint();
    void reportEnumerationResult(TW_UINT16 result, const TW_IDENTITY &identity);

    HMODULE m_module = nullptr;
    DSMENTRYPROC m_dsmEntry = nullptr;
    int m_state = 0;
    TW_IDENTITY m_applicationIdentity{};
    HWND m_parentWindow = 0;
    TW_ENTRYPOINT m_entryPoint{};
    WCHAR m_dsmPath[260] = {};
    TW_IDENTITY m_dataSourceIdentity{};
    bool m_dsmOpened = false;
};
