#include "datasourcemanager.h"

#include <new>

// The entry point of the DSM. No exception leaves it: a caller across a C
// boundary cannot catch one.
extern "C" TW_UINT16 DSM_Entry(pTW_IDENTITY origin, pTW_IDENTITY destination, TW_UINT32 DG, TW_UINT16 DAT,
                               TW_UINT16 MSG, TW_MEMREF data)
{
    try {
        return DataSourceManager::instance().entry(origin, destination, DG, DAT, MSG, data);
    } catch (const std::bad_alloc &) {
        return DataSourceManager::instance().fail(origin, TWCC_LOWMEMORY);
    } catch (...) {
        return DataSourceManager::instance().fail(origin, TWCC_BUMMER);
    }
}
