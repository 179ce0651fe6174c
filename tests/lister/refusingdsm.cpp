// A DSM that refuses every call, as one that cannot open does; its condition
// is TWCC_MAXCONNECTIONS.
#include "twain/twaintypes.h"

extern "C" __attribute__((visibility("default"))) TW_UINT16 DSM_Entry(pTW_IDENTITY, pTW_IDENTITY, TW_UINT32,
                                                                      TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF data)
{
    if (DAT == DAT_STATUS && MSG == MSG_GET && data != nullptr) {
        *static_cast<TW_STATUS *>(data) = {TWCC_MAXCONNECTIONS, 0};
        return TWRC_SUCCESS;
    }
    return TWRC_FAILURE;
}
