/*
 * Fills a temporary Windows directory with copies of the test libraries, and gives tests what a
 * TWAIN application needs: a loaded DSM, a window, an identity and a way to read the scanners'
 * call log. A test creates the sandbox and adds its libraries first, since LoadedDsm tries to load
 * the DSM just once, in its constructor. Failed copies throw, whereas a failed load shows in
 * isLoaded.
 */
#include "support/twainsandbox.h"

#include "platform/module.h"
#include "platform/windowmessages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

// QFile::copy neither creates folders nor overwrites, so the parent is made first, and adding the
// same path twice throws.
void copyLibrary(const QString &from, const QString &to)
{
    QDir().mkpath(QFileInfo(to).path());
    if (!QFile::copy(from, to))
        throw std::runtime_error("cannot copy " + from.toStdString());
}

LRESULT applicationWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

TwainSandbox::TwainSandbox()
{
    QDir(m_folder.path()).mkpath("twain_32");
    setenv("ZQN_WINDOWS_DIR", qPrintable(m_folder.path()), 1);
    // Drops a value inherited from whoever started the tests.
    unsetenv("ZQN_TESTSCANNER_SETTINGS");
}

TwainSandbox::~TwainSandbox()
{
    unsetenv("ZQN_WINDOWS_DIR");
}

void TwainSandbox::addScanner(const QString &relativePath, const QString &settings)
{
    // "a/b" gives twain_32/a/b.ds and, beside it, a/b.ini. The library goes first because copying
    // it creates the folder that the INI file needs.
    const QString base = m_folder.path() + "/twain_32/" + relativePath;
    copyLibrary(TEST_SCANNER_LIBRARY, base + ".ds");
    QFile file(base + ".ini");
    if (!file.open(QIODevice::WriteOnly) || file.write(settings.toUtf8()) < 0)
        throw std::runtime_error("cannot write the settings of " + relativePath.toStdString());
}

void TwainSandbox::addDsm()
{
    copyLibrary(DSM_LIBRARY, m_folder.path() + "/twain_32.so");
}

void TwainSandbox::addVirtualSource(int n)
{
    copyLibrary(VIRTUAL_SOURCE_LIBRARY, m_folder.path() + QStringLiteral("/twain_32/zqnDs/zqnDS_%1.ds").arg(n));
}

void TwainSandbox::addLibraryWithoutEntry(const QString &relativePath)
{
    copyLibrary(DSM_LIBRARY, m_folder.path() + "/twain_32/" + relativePath + ".ds");
}

LoadedDsm::LoadedDsm()
    : m_module(LoadLibraryW(u"twain_32.dll"))
{
    // The entry stays null if either the library or its symbol is missing, so isLoaded covers both
    // cases.
    if (m_module)
        m_entry = reinterpret_cast<DSMENTRYPROC>(GetProcAddress(m_module, "DSM_Entry"));
}

LoadedDsm::~LoadedDsm()
{
    if (m_module)
        FreeLibrary(m_module);
}

TW_UINT16 LoadedDsm::call(pTW_IDENTITY origin, pTW_IDENTITY destination, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                          TW_MEMREF data) const
{
    // Needs isLoaded to be true: the entry is called without a check.
    return m_entry(origin, destination, DG, DAT, MSG, data);
}

HWND createApplicationWindow()
{
    // A class name can be registered only once, so the first call does it and later calls reuse
    // the result, even a failure.
    static const bool registered = [] {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = &applicationWindowProcedure;
        windowClass.lpszClassName = u"TwainApplicationWindow";
        return RegisterClassW(&windowClass) != 0;
    }();
    return registered ? CreateWindowExW(0, u"TwainApplicationWindow", u"", 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr)
                      : 0;
}

TW_IDENTITY applicationIdentity(const char *productName)
{
    TW_IDENTITY identity{};
    identity.Version = {1, 0, TWLG_ENGLISH, TWCY_AUSTRIA, "1.0"};
    identity.ProtocolMajor = 2;
    identity.ProtocolMinor = 4;
    identity.SupportedGroups = DG_CONTROL | DG_IMAGE | DF_APP2;
    // The identity starts zeroed and each copy stops one byte short of the field, so a name that
    // is too long is cut but still terminated.
    std::strncpy(identity.Manufacturer, "Tests", sizeof(TW_STR32) - 1);
    std::strncpy(identity.ProductFamily, "TWAIN", sizeof(TW_STR32) - 1);
    std::strncpy(identity.ProductName, productName, sizeof(TW_STR32) - 1);
    return identity;
}

std::string productName(const TW_IDENTITY &identity)
{
    // The length is bounded by the field, so a name without a terminator is not read past its end.
    return std::string(identity.ProductName, strnlen(identity.ProductName, sizeof(TW_STR32)));
}

QStringList loggedCalls(const QString &callLog, const QStringList &leftOut)
{
    QFile file(callLog);
    // A log that cannot be opened looks the same as one without calls.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList calls;
    for (const QString &line : QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)) {
        // Only the start of a line counts: leaving out "Get" drops "GetX" but keeps "SetGet".
        if (std::none_of(leftOut.begin(), leftOut.end(), [&](const QString &start) { return line.startsWith(start); }))
            calls << line;
    }
    return calls;
}

void dropPostedMessages()
{
    MSG message{};
    // The null window and zero filters match every message of this thread; each is removed and
    // never dispatched.
    while (PeekMessageW(&message, 0, 0, 0, PM_REMOVE)) {
    }
}
