#pragma once

#include "sourcelibrary.h"
#include "twain/twaintypes.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The DSM's state: the applications that opened it (TWAIN state 3), the data
// sources found under the Windows directory, and the sources each application
// opened (states 4 to 7, as far as the calls passing through show them). Every
// failure it answers itself leaves a condition code for the caller's DAT_STATUS.
class DataSourceManager
{
public:
    static DataSourceManager &instance();

    TW_UINT16 entry(pTW_IDENTITY origin, pTW_IDENTITY destination, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                    TW_MEMREF data);
    // Answers TWRC_FAILURE with the condition code kept for the caller.
    TW_UINT16 fail(const TW_IDENTITY *origin, TW_UINT16 condition);

private:
    struct Application
    {
        TW_IDENTITY identity;
        TW_HANDLE window = 0;
        TW_UINT16 condition = TWCC_SUCCESS;
        std::size_t nextSource = 0;
    };

    struct KnownSource
    {
        std::string path;
        TW_IDENTITY identity;
    };

    struct OpenSource
    {
        std::unique_ptr<SourceLibrary> library;
        TW_IDENTITY identity;
        TW_UINT32 application = 0;
        int state = 4;
        bool inCall = false;
    };

    TW_UINT16 control(TW_IDENTITY &origin, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF data);
    TW_UINT16 openApplication(TW_IDENTITY &origin, const TW_HANDLE *window);
    TW_UINT16 closeApplication(const TW_IDENTITY &origin);
    TW_UINT16 status(const TW_IDENTITY &origin, TW_STATUS &status);
    TW_UINT16 identity(Application &application, TW_UINT16 MSG, TW_IDENTITY &source);
    TW_UINT16 nextIdentity(Application &application, TW_IDENTITY &source);
    TW_UINT16 openSource(Application &application, TW_IDENTITY &source);
    TW_UINT16 closeSource(Application &application, const TW_IDENTITY &source);
    TW_UINT16 entryPoint(const Application &application, TW_ENTRYPOINT &entryPoint);
    TW_UINT16 route(Application &application, const TW_IDENTITY &destination, TW_UINT32 DG, TW_UINT16 DAT,
                    TW_UINT16 MSG, TW_MEMREF data);
    TW_UINT16 notify(const TW_IDENTITY &origin, TW_UINT16 MSG);

    void findSources(Application &application);
    const KnownSource *knownSource(const TW_IDENTITY &wanted) const;
    TW_UINT16 sourceFailed(Application &application, const SourceLibrary &library, TW_UINT16 result);
    static TW_UINT16 callMarked(OpenSource &source, pTW_IDENTITY origin, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                                TW_MEMREF data);
    static void trackState(OpenSource &source, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF data,
                           TW_UINT16 result);

    Application *application(TW_UINT32 id);
    TW_UINT32 nextId() { return ++m_lastId; }

    // Recursive: a source notifies its application through this entry point from
    // inside a call that the DSM passed on to it.
    std::recursive_mutex m_mutex;
    std::map<TW_UINT32, Application> m_applications;
    std::vector<KnownSource> m_knownSources;
    std::map<std::string, TW_UINT32> m_sourceIds;
    std::map<TW_UINT32, OpenSource> m_openSources;
    TW_UINT32 m_lastId = 0;
    // The condition of callers that have not opened the DSM.
    TW_UINT16 m_strangerCondition = TWCC_SUCCESS;
};
