/*
 * Stands between applications and source libraries: it keeps the open applications, the list of
 * sources found and the sources opened, and passes triplets from one side to the other. entry()
 * sorts each call three ways: a notification from a source goes to notify(), a call without
 * destination to control(), and the rest through route() to an open source. The manager follows
 * each source's state from the results it sees, to refuse closing one too early. A failure leaves
 * its condition with the calling application, or in one shared place for callers it does not know,
 * until DAT_STATUS collects it.
 */
#include "datasourcemanager.h"

#include "platform/globalmemory.h"
#include "platform/windowmessages.h"

#include <cstring>

// Declared here because entryPoint() hands its address to sources and applications.
extern "C" TW_UINT16 DSM_Entry(pTW_IDENTITY origin, pTW_IDENTITY destination, TW_UINT32 DG, TW_UINT16 DAT,
                               TW_UINT16 MSG, TW_MEMREF data);

namespace {

// This and the three functions below give the global memory calls the signatures that
// TW_ENTRYPOINT asks for. GHND makes the block movable and zeroed, so it has to be locked before
// use.
TW_HANDLE allocateMemory(TW_UINT32 bytes)
{
    return GlobalAlloc(GHND, bytes);
}

void freeMemory(TW_HANDLE memory)
{
    GlobalFree(memory);
}

TW_MEMREF lockMemory(TW_HANDLE memory)
{
    return GlobalLock(memory);
}

void unlockMemory(TW_HANDLE memory)
{
    GlobalUnlock(memory);
}

bool sameName(const TW_STR32 a, const TW_STR32 b)
{
    // The size is taken from the type, as the parameters are pointers here and sizeof on them
    // would give a pointer's size. The bound also covers a name that fills its field without a
    // terminator.
    return std::strncmp(a, b, sizeof(TW_STR32)) == 0;
}

} // namespace

DataSourceManager &DataSourceManager::instance()
{
    static DataSourceManager manager;
    return manager;
}

DataSourceManager::Application *DataSourceManager::application(TW_UINT32 id)
{
    const auto found = m_applications.find(id);
    return found == m_applications.end() ? nullptr : &found->second;
}

TW_UINT16 DataSourceManager::fail(const TW_IDENTITY *origin, TW_UINT16 condition)
{
    // entry() usually holds the lock already when it gets here, which is why the mutex is
    // recursive.
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Application *caller = origin ? application(origin->Id) : nullptr;
    (caller ? caller->condition : m_strangerCondition) = condition;
    return TWRC_FAILURE;
}

TW_UINT16 DataSourceManager::entry(pTW_IDENTITY origin, pTW_IDENTITY destination, TW_UINT32 DG, TW_UINT16 DAT,
                                   TW_UINT16 MSG, TW_MEMREF data)
{
    // Held while a source runs, so calls from other threads wait. A source that notifies from
    // within its own call comes back on the same thread and passes, the mutex being recursive.
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (origin == nullptr)
        return fail(nullptr, TWCC_BADVALUE);
    // Tested before the application lookup, because here the origin is a source, whose id is not
    // among the applications.
    if (DG == DG_CONTROL && DAT == DAT_NULL)
        return notify(*origin, MSG);
    if (destination == nullptr)
        return control(*origin, DG, DAT, MSG, data);
    Application *caller = application(origin->Id);
    if (caller == nullptr)
        return fail(origin, TWCC_SEQERROR);
    return route(*caller, *destination, DG, DAT, MSG, data);
}

TW_UINT16 DataSourceManager::control(TW_IDENTITY &origin, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF data)
{
    if (DG != DG_CONTROL)
        return fail(&origin, TWCC_BADPROTOCOL);
    // Opening and closing come before the null check: a missing window is accepted on opening, and
    // closing uses no data.
    if (DAT == DAT_PARENT && MSG == MSG_OPENDSM)
        return openApplication(origin, static_cast<const TW_HANDLE *>(data));
    if (DAT == DAT_PARENT && MSG == MSG_CLOSEDSM)
        return closeApplication(origin);
    if (data == nullptr)
        return fail(&origin, TWCC_BADVALUE);
    // Answered before the caller is looked up, so that an application whose opening failed can
    // still learn the reason.
    if (DAT == DAT_STATUS && MSG == MSG_GET)
        return status(origin, *static_cast<TW_STATUS *>(data));
    Application *caller = application(origin.Id);
    if (caller == nullptr)
        return fail(&origin, TWCC_SEQERROR);
    if (DAT == DAT_IDENTITY)
        return identity(*caller, MSG, *static_cast<TW_IDENTITY *>(data));
    if (DAT == DAT_ENTRYPOINT && MSG == MSG_GET)
        return entryPoint(*caller, *static_cast<TW_ENTRYPOINT *>(data));
    return fail(&origin, TWCC_BADPROTOCOL);
}

TW_UINT16 DataSourceManager::openApplication(TW_IDENTITY &origin, const TW_HANDLE *window)
{
    // An identity that still carries the id of an open application is refused; otherwise it gets a
    // new id, whatever it held before.
    if (application(origin.Id) != nullptr)
        return fail(&origin, TWCC_SEQERROR);
    origin.Id = nextId();
    // This manager speaks TWAIN 2: it offers the entry point of DAT_ENTRYPOINT.
    origin.SupportedGroups |= DF_DSM2;
    Application &opened = m_applications[origin.Id];
    // Copied after the id and the group flag are set, since sources are later called with this
    // copy and not with the caller's structure.
    opened.identity = origin;
    opened.window = window ? *window : 0;
    return TWRC_SUCCESS;
}

TW_UINT16 DataSourceManager::closeApplication(const TW_IDENTITY &origin)
{
    if (application(origin.Id) == nullptr)
        return fail(&origin, TWCC_SEQERROR);
    // An application has to close its sources first; without its entry, notify() could no longer
    // find the window for them.
    for (const auto &[id, source] : m_openSources)
        if (source.application == origin.Id)
            return fail(&origin, TWCC_SEQERROR);
    m_applications.erase(origin.Id);
    // With no application left the DSM is as good as unloaded: the next one to
    // open a source finds the sources as they are then, not as they were.
    if (m_applications.empty())
        m_knownSources.clear();
    return TWRC_SUCCESS;
}

TW_UINT16 DataSourceManager::status(const TW_IDENTITY &origin, TW_STATUS &status)
{
    Application *caller = application(origin.Id);
    // A reference, so that the reset below clears the same condition that was read: asking twice
    // gives the failure once and then TWCC_SUCCESS.
    TW_UINT16 &condition = caller ? caller->condition : m_strangerCondition;
    status = {condition, 0};
    condition = TWCC_SUCCESS;
    return TWRC_SUCCESS;
}

TW_UINT16 DataSourceManager::identity(Application &application, TW_UINT16 MSG, TW_IDENTITY &source)
{
    switch (MSG) {
    case MSG_GETFIRST:
        // Searches anew each time, so a listing shows the sources present now. The list is shared
        // by all applications, while the position in it belongs to the one asking.
        findSources(application);
        application.nextSource = 0;
        return nextIdentity(application, source);
    case MSG_GETNEXT:
        return nextIdentity(application, source);
    case MSG_OPENDS:
        return openSource(application, source);
    case MSG_CLOSEDS:
        return closeSource(application, source);
    default:
        return fail(&application.identity, TWCC_BADPROTOCOL);
    }
}

TW_UINT16 DataSourceManager::nextIdentity(Application &application, TW_IDENTITY &source)
{
    // With two sources, MSG_GETFIRST takes index 0, MSG_GETNEXT takes index 1, and the next call
    // finds 2 and ends. The end of the list is no failure, so no condition is set and `source`
    // stays as it was.
    if (application.nextSource >= m_knownSources.size())
        return TWRC_ENDOFLIST;
    source = m_knownSources[application.nextSource++].identity;
    return TWRC_SUCCESS;
}

void DataSourceManager::findSources(Application &application)
{
    m_knownSources.clear();
    for (const auto &path : SourceLibrary::findAll()) {
        KnownSource known{path, {}};
        // Loaded just to ask for its identity; a library that does not load or does not answer is
        // left out of the list.
        const auto library = SourceLibrary::load(path);
        if (!library
            || library->call(&application.identity, DG_CONTROL, DAT_IDENTITY, MSG_GET, &known.identity) != TWRC_SUCCESS)
            continue;
        // A source keeps its id for as long as the DSM stays loaded.
        auto id = m_sourceIds.emplace(path, 0).first;
        // emplace() keeps an entry that exists, so 0 marks a path seen for the first time.
        if (id->second == 0)
            id->second = nextId();
        // Overwrites whatever id the source reported, because the manager's own ids address
        // sources from here on.
        known.identity.Id = id->second;
        m_knownSources.push_back(known);
    }
}

// The result points into m_knownSources and is valid until findSources() next rebuilds the list.
const DataSourceManager::KnownSource *DataSourceManager::knownSource(const TW_IDENTITY &wanted) const
{
    for (const auto &known : m_knownSources) {
        // By id when the caller has one from the list; else by name, and an empty
        // name asks for the first, the default source.
        const bool matches =
            wanted.Id != 0 ? known.identity.Id == wanted.Id
                           : wanted.ProductName[0] == '\0' || sameName(known.identity.ProductName, wanted.ProductName);
        if (matches)
            return &known;
    }
    return nullptr;
}

TW_UINT16 DataSourceManager::openSource(Application &application, TW_IDENTITY &source)
{
    // An application may open a source by name without listing the sources first.
    if (m_knownSources.empty())
        findSources(application);
    const KnownSource *known = knownSource(source);
    if (known == nullptr)
        return fail(&application.identity, TWCC_NODS);
    // A source is open once at a time, across all applications and not just for this caller.
    if (m_openSources.count(known->identity.Id) != 0)
        return fail(&application.identity, TWCC_MAXCONNECTIONS);
    OpenSource opened{SourceLibrary::load(known->path), known->identity, application.identity.Id};
    if (!opened.library)
        return fail(&application.identity, TWCC_NODS);
    // Sent before MSG_OPENDS, so that a TWAIN 2 source already has the DSM's entry and memory
    // functions when it opens. Size must be set first, or entryPoint() refuses to fill the
    // structure.
    if (opened.identity.SupportedGroups & DF_DS2) {
        TW_ENTRYPOINT entry{};
        entry.Size = sizeof entry;
        entryPoint(application, entry);
        opened.library->call(&application.identity, DG_CONTROL, DAT_ENTRYPOINT, MSG_SET, &entry);
    }
    const TW_UINT16 result =
        opened.library->call(&application.identity, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &opened.identity);
    // Reads the condition while `opened` still holds the library; the source never enters
    // m_openSources.
    if (result != TWRC_SUCCESS)
        return sourceFailed(application, *opened.library, result);
    // Gives the application the id for its later calls. It must come before the move, as the key
    // is then taken from this copy.
    source = opened.identity;
    m_openSources.emplace(source.Id, std::move(opened));
    return TWRC_SUCCESS;
}

TW_UINT16 DataSourceManager::closeSource(Application &application, const TW_IDENTITY &source)
{
    const auto found = m_openSources.find(source.Id);
    // A source opened by another application is treated like one that is not open.
    if (found == m_openSources.end() || found->second.application != application.identity.Id)
        return fail(&application.identity, TWCC_NODS);
    OpenSource &open = found->second;
    // State 4 is open but not enabled, the highest from which closing is allowed. During a call
    // the entry must stay, as callMarked() still writes to it on return.
    if (open.state > 4 || open.inCall)
        return fail(&application.identity, TWCC_SEQERROR);
    const TW_UINT16 result =
        open.library->call(&application.identity, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &open.identity);
    // A source that refuses stays in m_openSources, so the application can try again.
    if (result != TWRC_SUCCESS)
        return sourceFailed(application, *open.library, result);
    m_openSources.erase(found);
    return TWRC_SUCCESS;
}

// A source that refused to open or close: its own condition becomes the DSM's.
TW_UINT16 DataSourceManager::sourceFailed(Application &application, const SourceLibrary &library, TW_UINT16 result)
{
    TW_STATUS status{};
    // Asked now, because after a failed opening the application cannot reach the source itself:
    // route() would answer TWCC_BADDEST.
    library.call(&application.identity, DG_CONTROL, DAT_STATUS, MSG_GET, &status);
    application.condition = status.ConditionCode;
    return result;
}

TW_UINT16 DataSourceManager::entryPoint(const Application &application, TW_ENTRYPOINT &entryPoint)
{
    // The caller states how large its structure is; a smaller one would be written past its end.
    if (entryPoint.Size < sizeof(TW_ENTRYPOINT))
        return fail(&application.identity, TWCC_BADVALUE);
    entryPoint.DSM_Entry = &DSM_Entry;
    entryPoint.DSM_MemAllocate = &allocateMemory;
    entryPoint.DSM_MemFree = &freeMemory;
    entryPoint.DSM_MemLock = &lockMemory;
    entryPoint.DSM_MemUnlock = &unlockMemory;
    return TWRC_SUCCESS;
}

TW_UINT16 DataSourceManager::route(Application &application, const TW_IDENTITY &destination, TW_UINT32 DG,
                                   TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF data)
{
    const auto found = m_openSources.find(destination.Id);
    if (found == m_openSources.end() || found->second.application != application.identity.Id)
        return fail(&application.identity, TWCC_BADDEST);
    OpenSource &source = found->second;
    // A source is not entered twice: a call from the application's loop while the
    // source runs its own is refused.
    if (source.inCall)
        return fail(&application.identity, TWCC_SEQERROR);
    const TW_UINT16 result = callMarked(source, &application.identity, DG, DAT, MSG, data);
    // `source` still refers to its entry after the call, since closeSource() refuses while inCall
    // is set.
    trackState(source, DG, DAT, MSG, data, result);
    return result;
}

TW_UINT16 DataSourceManager::callMarked(OpenSource &source, pTW_IDENTITY origin, TW_UINT32 DG, TW_UINT16 DAT,
                                        TW_UINT16 MSG, TW_MEMREF data)
{
    // Clears the flag on every way out, an exception included; a flag left set would have the
    // source refuse all further calls and its closing.
    struct Mark
    {
        bool &inCall;
        ~Mark() { inCall = false; }
    } mark{source.inCall};
    source.inCall = true;
    return source.library->call(origin, DG, DAT, MSG, data);
}

void DataSourceManager::trackState(OpenSource &source, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF data,
                                   TW_UINT16 result)
{
    const bool succeeded = result == TWRC_SUCCESS;
    if (DG == DG_CONTROL && DAT == DAT_USERINTERFACE) {
        // TWRC_CHECKSTATUS counts as enabled too: the source is running, though not quite as
        // asked.
        const bool enabled = MSG != MSG_DISABLEDS && (succeeded || result == TWRC_CHECKSTATUS);
        // Only from state 4: a source may notify MSG_XFERREADY while it is being enabled, and the
        // 6 that notify() set then must not fall back to 5.
        if (enabled && source.state == 4)
            source.state = 5;
        else if (MSG == MSG_DISABLEDS && succeeded)
            source.state = 4;
    } else if (DG == DG_CONTROL && DAT == DAT_PENDINGXFERS && (MSG == MSG_ENDXFER || MSG == MSG_RESET)) {
        // The count left decides: after MSG_ENDXFER with 2 pages pending the source is in state 6
        // again, with 0 in state 5. A failed call changes nothing.
        if (succeeded)
            source.state = static_cast<const TW_PENDINGXFERS *>(data)->Count != 0 ? 6 : 5;
    } else if (DG == DG_IMAGE && (DAT == DAT_IMAGENATIVEXFER || DAT == DAT_IMAGEMEMXFER || DAT == DAT_IMAGEFILEXFER)) {
        // Done and cancelled transfers remain in state 7 until MSG_ENDXFER, as does a memory
        // transfer between strips; a failed one keeps the state it had.
        if (succeeded || result == TWRC_XFERDONE || result == TWRC_CANCEL)
            source.state = 7;
    }
}

TW_UINT16 DataSourceManager::notify(const TW_IDENTITY &origin, TW_UINT16 MSG)
{
    const auto found = m_openSources.find(origin.Id);
    if (found == m_openSources.end())
        return fail(&origin, TWCC_BADDEST);
    OpenSource &source = found->second;
    // Of the four notifications accepted, this one alone changes the state; on a request to close,
    // the application has to disable the source itself.
    if (MSG == MSG_XFERREADY)
        source.state = 6;
    else if (MSG != MSG_CLOSEDSREQ && MSG != MSG_CLOSEDSOK && MSG != MSG_DEVICEEVENT)
        return fail(&origin, TWCC_BADPROTOCOL);
    // The application learns of it in its message loop: the message wakes the
    // loop, which hands it to the source through MSG_PROCESSEVENT. Without a
    // window, the message goes to the calling thread, as PostMessage does.
    if (!PostMessageW(m_applications.at(source.application).window, WM_NULL, 0, 0))
        return fail(&origin, TWCC_BUMMER);
    return TWRC_SUCCESS;
}
