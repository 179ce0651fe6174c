/*
 * Drives a TWAIN data source manager (DSM), from loading its library to enabling one source.
 * m_state holds the progress: 0 nothing loaded, 1 library loaded, 2 DSM open, 3 source open, 4
 * source enabled, each one below the number the TWAIN standard gives that state. The steps check
 * it on entry and move it on success. Their requests go through callDSM to the library's DSM_Entry
 * function, and shutdown undoes the steps from the state reached.
 */
#include "utilities/dsmbase.h"

#include "platform/module.h"
#include "platform/systemfolders.h"
#include "utilities/componentlogger.h"

#include <log4cplus/loggingmacros.h>

#include <cstring>
#include <string>

ZQN_COMPONENT_LOGGER("DSMBase")

namespace {

const char16_t *utf16(const QString &text)
{
    // The pointer leads into the string itself, so it is valid only while that string lives
    // unchanged.
    return reinterpret_cast<const char16_t *>(text.utf16());
}

void copyText(TW_STR32 field, const char *text)
{
    // Clearing the field and copying one byte less than its size keeps it terminated; a longer
    // text is cut. The size is taken from the type, because an array parameter is really a pointer
    // and would give the pointer's size.
    std::memset(field, 0, sizeof(TW_STR32));
    std::strncpy(field, text, sizeof(TW_STR32) - 1);
}

// The standard names of the condition codes; the codes between and after them
// have none.
const char *conditionName(TW_UINT16 code)
{
    // The position in the table is the code, so the null entries have to stay: 7 and 8 have no
    // name, and 9 is TWCC_BADPROTOCOL.
    static const char *const names[] = {
        "TWCC_SUCCESS",
        "TWCC_BUMMER",
        "TWCC_LOWMEMORY",
        "TWCC_NODS",
        "TWCC_MAXCONNECTIONS",
        "TWCC_OPERATIONERROR",
        "TWCC_BADCAP",
        nullptr,
        nullptr,
        "TWCC_BADPROTOCOL",
        "TWCC_BADVALUE",
        "TWCC_SEQERROR",
        "TWCC_BADDEST",
        "TWCC_CAPUNSUPPORTED",
        "TWCC_CAPBADOPERATION",
        "TWCC_CAPSEQERROR",
        "TWCC_DENIED",
        "TWCC_FILEEXISTS",
        "TWCC_FILENOTFOUND",
        "TWCC_NOTEMPTY",
        "TWCC_PAPERJAM",
        "TWCC_PAPERDOUBLEFEED",
        "TWCC_FILEWRITEERROR",
        "TWCC_CHECKDEVICEONLINE",
        "TWCC_INTERLOCK",
        "TWCC_DAMAGEDCORNER",
        "TWCC_FOCUSERROR",
        "TWCC_DOCTOOLIGHT",
        "TWCC_DOCTOODARK",
    };
    // The table has 29 entries, so codes from 29 up give null instead of reading past its end.
    return code < sizeof names / sizeof names[0] ? names[code] : nullptr;
}

} // namespace

DSMBase::DSMBase()
{
    initAppIdentity();
}

// Neither closes nor unloads anything, so shutdown has to be called before the object goes.
DSMBase::~DSMBase() = default;

void DSMBase::setParentWindow(HWND parent)
{
    // To be set before openDSM, which passes the address of this member to the DSM; closeDSM
    // passes it again.
    m_parentWindow = parent;
}

void DSMBase::initAppIdentity()
{
    m_applicationIdentity = {};
    m_applicationIdentity.Id = 0;
    m_applicationIdentity.Version.MajorNum = 0;
    m_applicationIdentity.Version.MinorNum = 1;
    m_applicationIdentity.Version.Language = TWLG_ENGLISH;
    m_applicationIdentity.Version.Country = TWCY_AUSTRIA;
    copyText(m_applicationIdentity.Version.Info, "0.1.0");
    m_applicationIdentity.ProtocolMajor = 1;
    m_applicationIdentity.ProtocolMinor = 9;
    m_applicationIdentity.SupportedGroups = DG_CONTROL | DG_IMAGE;
    copyText(m_applicationIdentity.Manufacturer, "Quillmere s.r.o.");
    copyText(m_applicationIdentity.ProductFamily, "ZQN");
    copyText(m_applicationIdentity.ProductName, "SCAN");
}

TW_UINT16 DSMBase::callDSM(pTW_IDENTITY origin, pTW_IDENTITY destination, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                           TW_MEMREF data)
{
    // Without a library or an entry function the caller gets TWRC_FAILURE, the same value a DSM
    // can return itself.
    if (m_module == nullptr) {
        LOG4CPLUS_ERROR(logger(), "DSM not loaded!");
        return TWRC_FAILURE;
    }
    if (m_dsmEntry == nullptr)
        return TWRC_FAILURE;
    return m_dsmEntry(origin, destination, DG, DAT, MSG, data);
}

TW_UINT16 DSMBase::callDSMControl(TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF data)
{
    // A null destination addresses the DSM itself and not a source.
    return callDSM(&m_applicationIdentity, nullptr, DG_CONTROL, DAT, MSG, data);
}

TW_UINT16 DSMBase::callDataSource(TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF data)
{
    // The destination is the identity that openDS stored, so a source has to be open for this.
    return callDSM(&m_applicationIdentity, &m_dataSourceIdentity, DG, DAT, MSG, data);
}

bool DSMBase::loadDSM(const QString &fileName)
{
    // A library already loaded counts as success, and fileName is then ignored even if it names
    // another one.
    if (m_state > 0) {
        LOG4CPLUS_TRACE(logger(), "Should unload the dsm first!");
        return true;
    }
    if (m_module != nullptr)
        return true;
    WCHAR directory[259] = {};
    const UINT length = GetSystemWindowsDirectoryW(directory, 259);
    // On success the function returns the length without the terminating zero, and for a buffer
    // too small the size it needs. A value of 259 or more therefore means that no usable path was
    // written.
    if (length == 0 || length >= 259) {
        LOG4CPLUS_WARN(logger(), "function GetSystemWindowsDirectory reported an error!");
        return loadDSMLibrary(fileName);
    }
    const QString path = QString::fromUtf16(directory, static_cast<int>(length)) + '/' + fileName;
    // The Windows directory comes first. If the file there cannot be loaded or has no DSM_Entry,
    // the bare name leaves the search to the system.
    return loadDSMLibrary(path) || loadDSMLibrary(fileName);
}

bool DSMBase::loadDSMLibrary(const QString &path)
{
    m_module = LoadLibraryW(utf16(path));
    if (m_module == nullptr) {
        LOG4CPLUS_WARN(logger(), "Could not load DSM: " << path.toStdString());
        m_state = 0;
        return false;
    }
    m_dsmEntry = reinterpret_cast<DSMENTRYPROC>(GetProcAddress(m_module, "DSM_Entry"));
    if (m_dsmEntry == nullptr) {
        // The library is released again, so that a non-null m_module means an entry function was
        // found too. loadDSM and openDSM rely on this when they test only the module.
        FreeLibrary(m_module);
        m_module = nullptr;
        LOG4CPLUS_WARN(logger(), "Could not find DSM_Entry function in DSM: " << path.toStdString());
        m_state = 0;
        return false;
    }
    LOG4CPLUS_INFO(logger(), "Successfully loaded the DSM: " << path.toStdString());
    // Asks the system which file was really loaded, since a bare name does not tell its directory.
    GetModuleFileNameW(m_module, m_dsmPath, 260);
    m_state = 1;
    return true;
}

QString DSMBase::dsmPath() const
{
    return QString::fromUtf16(m_dsmPath);
}

bool DSMBase::openDSM()
{
    if (m_state >= 2) {
        LOG4CPLUS_TRACE(logger(), "The DSM has already been opened, close it first!");
        return true;
    }
    if (m_dsmOpened)
        return true;
    if (m_module == nullptr) {
        LOG4CPLUS_ERROR(logger(), "DSM not loaded, load DSM first!");
        return false;
    }
    m_state = 1;
    // A fresh identity, so that the DSM hands out a new id.
    initAppIdentity();
    // DAT_PARENT takes the address of the window handle, not the handle itself.
    const TW_UINT16 result = callDSMControl(DAT_PARENT, MSG_OPENDSM, &m_parentWindow);
    if (result != TWRC_SUCCESS) {
        LOG4CPLUS_ERROR(logger(), "DG_CONTROL / DAT_PARENT / MSG_OPENDSM Failed: "
                                      << result << " Reason was : " << getConditionCodeText().toStdString());
        return false;
    }
    if (!requestEntryPoint())
        return false;
    LOG4CPLUS_INFO(logger(), "Successfully opened the DSM");
    m_state = 2;
    m_dsmOpened = true;
    return true;
}

// Only an application of TWAIN 2 with a DSM of TWAIN 2 asks for the entry point;
// this system's identity declares 1.9, so the record stays empty.
bool DSMBase::requestEntryPoint()
{
    if (!(m_applicationIdentity.SupportedGroups & DF_DSM2) || m_applicationIdentity.ProtocolMajor != 2)
        return true;
    m_entryPoint.Size = sizeof m_entryPoint;
    const TW_UINT16 result = callDSMControl(DAT_ENTRYPOINT, MSG_GET, &m_entryPoint);
    if (result == TWRC_SUCCESS)
        return true;
    LOG4CPLUS_ERROR(logger(), "DG_CONTROL / DAT_ENTRYPOINT / MSG_GET Failed: " << result << " Reason was : "
                                                                               << getConditionCodeText().toStdString());
    return false;
}

bool DSMBase::getDataSources()
{
    if (m_state < 2) {
        LOG4CPLUS_ERROR(logger(), "DSM not loaded, load DSM first!");
        return false;
    }
    TW_IDENTITY identity{};
    LOG4CPLUS_TRACE(logger(), "getting first TW_IDENTITY");
    TW_UINT16 result = callDSMControl(DAT_IDENTITY, MSG_GETFIRST, &identity);
    // An end at the first request means that no source is installed, which is no error.
    if (result == TWRC_ENDOFLIST) {
        LOG4CPLUS_TRACE(logger(), "End of List!");
        return true;
    }
    reportEnumerationResult(result, identity);
    for (;;) {
        // Cleared for each request, so that no field of the previous source remains.
        identity = {};
        LOG4CPLUS_TRACE(logger(), "getting subsequent TW_IDENTITY");
        result = callDSMControl(DAT_IDENTITY, MSG_GETNEXT, &identity);
        if (result == TWRC_ENDOFLIST) {
            LOG4CPLUS_TRACE(logger(), "End of List!");
            return true;
        }
        reportEnumerationResult(result, identity);
        // A failure ends the enumeration but still returns true, so true does not prove that the
        // list was complete. Sources reported before the failure stay reported.
        if (result != TWRC_SUCCESS)
            return true;
    }
}

void DSMBase::reportEnumerationResult(TW_UINT16 result, const TW_IDENTITY &identity)
{
    // Results other than success and failure are passed over without a log entry.
    if (result == TWRC_SUCCESS)
        onDataSourceIdentity(identity);
    else if (result == TWRC_FAILURE)
        LOG4CPLUS_ERROR(logger(), "Failed to get the data source info!" << getConditionCodeText().toStdString());
}

bool DSMBase::openDS(const TW_IDENTITY &source)
{
    if (m_state <= 1) {
        LOG4CPLUS_TRACE(logger(), "The DSM needs to be opened first.");
        return false;
    }
    if (m_state >= 3) {
        LOG4CPLUS_TRACE(logger(), "A source has already been opened, please close it first");
        return false;
    }
    // Kept in a member because the DSM fills in the identity as it opens the source, and later
    // calls to the source need it as their destination.
    m_dataSourceIdentity = source;
    if (callDSMControl(DAT_IDENTITY, MSG_OPENDS, &m_dataSourceIdentity) != TWRC_SUCCESS) {
        LOG4CPLUS_FATAL(logger(), "Failed to open data source.");
        return false;
    }
    LOG4CPLUS_INFO(logger(), "Data source successfully opened!");
    m_state = 3;
    return true;
}

bool DSMBase::enableDS(HWND parent, TW_BOOL showUserInterface)
{
    if (m_state <= 2) {
        LOG4CPLUS_TRACE(logger(), "You need to open the data source first.");
        return false;
    }
    // The second value asks the source to show its dialog as modal.
    TW_USERINTERFACE userInterface{showUserInterface, 1, parent};
    const TW_UINT16 result = callDataSource(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &userInterface);
    // TWRC_CHECKSTATUS also leaves the source enabled; it says that the wish to hide the user
    // interface could not be met.
    if (result == TWRC_SUCCESS || result == TWRC_CHECKSTATUS) {
        LOG4CPLUS_INFO(logger(), "Datasource enabled");
        m_state = 4;
        return true;
    }
    // A cancel returns true, yet the state stays at 3: the source is open but not enabled, and
    // disableDS would refuse.
    if (result == TWRC_CANCEL) {
        LOG4CPLUS_WARN(logger(), "Transfer cancled!");
        return true;
    }
    LOG4CPLUS_FATAL(logger(), "Cannot enable source");
    return false;
}

bool DSMBase::disableDS()
{
    if (m_state <= 3) {
        LOG4CPLUS_TRACE(logger(), "You need to enable the data source first");
        return false;
    }
    TW_USERINTERFACE userInterface{};
    if (callDataSource(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &userInterface) != TWRC_SUCCESS) {
        LOG4CPLUS_FATAL(logger(), "Cannot disable source");
        return false;
    }
    m_state = 3;
    LOG4CPLUS_INFO(logger(), "Datasource disabled");
    return true;
}

bool DSMBase::closeDS()
{
    if (m_state <= 2) {
        LOG4CPLUS_TRACE(logger(), "You need to open a data source first.");
        return false;
    }
    if (callDSMControl(DAT_IDENTITY, MSG_CLOSEDS, &m_dataSourceIdentity) != TWRC_SUCCESS) {
        LOG4CPLUS_ERROR(logger(), "Failed to close data source");
        return false;
    }
    LOG4CPLUS_INFO(logger(), "Data source successfully closed");
    m_state = 2;
    return true;
}

bool DSMBase::closeDSM()
{
    if (m_state <= 1) {
        LOG4CPLUS_TRACE(logger(), "Should connect to the dsm first!");
        return false;
    }
    // The state may still be 3 or higher here, as this method does not insist on a closed source.
    // shutdown depends on that when closeDS has failed.
    const bool closed = callDSMControl(DAT_PARENT, MSG_CLOSEDSM, &m_parentWindow) == TWRC_SUCCESS;
    if (closed) {
        LOG4CPLUS_INFO(logger(), "Successfully disconnected the DSM");
        m_state = 1;
    } else {
        LOG4CPLUS_ERROR(logger(), "Failed to close the DSM");
    }
    m_dsmOpened = false;
    return closed;
}

bool DSMBase::unloadDSM()
{
    if (m_state > 1) {
        LOG4CPLUS_TRACE(logger(), "Should close the ds first!");
        return false;
    }
    if (m_module != nullptr)
        FreeLibrary(m_module);
    // Cleared together with the entry function, so that callDSM fails instead of jumping into an
    // unloaded library.
    m_module = nullptr;
    m_dsmEntry = nullptr;
    m_state = 0;
    LOG4CPLUS_INFO(logger(), "Successfully unloaded the DSM");
    return true;
}

void DSMBase::shutdown()
{
    // Each case falls into the next, so state 3 runs closeDS, closeDSM and unloadDSM. Results are
    // not looked at, because each method checks the state itself: if closeDSM fails, the state
    // stays above 1 and unloadDSM leaves the library loaded.
    switch (m_state) {
    case 4:
    case 5:
    case 6:
        disableDS();
        [[fallthrough]];
    case 3:
        closeDS();
        [[fallthrough]];
    case 2:
        closeDSM();
        [[fallthrough]];
    case 1:
        unloadDSM();
        break;
    default:
        break;
    }
    m_dsmOpened = false;
}

// To be asked right after the failed call, before another call to the DSM replaces its condition
// code. The request goes to the DSM, not to the open source.
QString DSMBase::getConditionCodeText()
{
    TW_STATUS status{};
    callDSMControl(DAT_STATUS, MSG_GET, &status);
    const char *name = conditionName(status.ConditionCode);
    // A code without a name, such as 7, also reads NO ERROR. If the status request itself fails
    // and fills in nothing, the code stays 0 and the text is TWCC_SUCCESS.
    return QString::fromLatin1(name ? name : "NO ERROR");
}
