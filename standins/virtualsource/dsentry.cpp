#include "virtualsource.h"

#include <new>

// The entry point of the virtual data source. No exception leaves it: the DSM
// calls it across a C boundary.
extern "C" __attribute__((visibility("default"))) TW_UINT16 DS_Entry(pTW_IDENTITY origin, TW_UINT32 DG,
                                                                     TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF data)
{
    try {
        return VirtualSource::instance().entry(origin, DG, DAT, MSG, data);
    } catch (const std::bad_alloc &) {
        return VirtualSource::instance().fail(TWCC_LOWMEMORY);
    } catch (...) {
        return VirtualSource::instance().fail(TWCC_BUMMER);
    }
}
