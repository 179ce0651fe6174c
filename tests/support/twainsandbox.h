#pragma once

#include "platform/windowstypes.h"
#include "twain/twaintypes.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <string>

// A private Windows directory whose folder "twain_32" holds copies of the test
// scanner, each with its own settings, for the stand-in DSM to find. It is the
// Windows directory of this process while the sandbox lives.
class TwainSandbox
{
public:
    TwainSandbox();
    ~TwainSandbox();

    // A copy of the test scanner at twain_32/<relativePath>.ds with these INI lines.
    void addScanner(const QString &relativePath, const QString &settings);
    // A copy of the DSM in the Windows directory itself, where applications load it.
    void addDsm();
    // A copy of the virtual data source for the relay's local id n, where the
    // relay places them: twain_32/zqnDs/zqnDS_<n>.ds.
    void addVirtualSource(int n);
    // A copy of the DSM as a ".ds" file: a library without DS_Entry.
    void addLibraryWithoutEntry(const QString &relativePath);
    QString windowsDirectory() const { return m_folder.path(); }

private:
    QTemporaryDir m_folder;
};

// The stand-in DSM, loaded as an application loads it, unloaded at the end.
class LoadedDsm
{
public:
    LoadedDsm();
    ~LoadedDsm();
    LoadedDsm(const LoadedDsm &) = delete;
    LoadedDsm &operator=(const LoadedDsm &) = delete;

    bool isLoaded() const { return m_entry != nullptr; }
    TW_UINT16 call(pTW_IDENTITY origin, pTW_IDENTITY destination, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                   TW_MEMREF data) const;

private:
    HMODULE m_module;
    DSMENTRYPROC m_entry = nullptr;
};

// A window of the calling thread for a TWAIN application: its parent for the DSM
// and the data sources. 0 when it cannot be made.
HWND createApplicationWindow();

// The identity of a test application, with the product name given.
TW_IDENTITY applicationIdentity(const char *productName = "Sandbox application");

std::string productName(const TW_IDENTITY &identity);

// The calls that a test scanner wrote to its call log (its CallLog setting),
// one a line, but those that begin with one of `leftOut`.
QStringList loggedCalls(const QString &callLog, const QStringList &leftOut = {});

// Drops the notifications that sources posted to this thread, for tests that
// gave the DSM no window.
void dropPostedMessages();
