// A DSM with one source that is always ready and transfers whatever bitmap
// and result the test gives it, so that the scanner test meets the answers and
// the bitmaps that the test scanner never gives. It keeps the pending-transfer
// and disable calls it receives, in order, as "NATIVEXFER", "ENDXFER", "RESET", "DISABLEDS".
#include "platform/globalmemory.h"
#include "twain/twaintypes.h"

#include <cstring>
#include <string>
#include <vector>

#define EXPORTED extern "C" __attribute__((visibility("default")))

namespace {

TW_UINT16 g_result = TWRC_XFERDONE;
std::vector<unsigned char> g_bitmap;
std::string g_calls;
int g_transfers = 0;

void record(const char *call)
{
    g_calls += g_calls.empty() ? call : std::string(",") + call;
}

TW_UINT16 control(TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF data)
{
    if (DAT == DAT_IDENTITY && MSG == MSG_GETFIRST) {
        auto &identity = *static_cast<TW_IDENTITY *>(data);
        identity = {};
        identity.Id = 1;
        std::strcpy(identity.ProductName, "Scripted");
        return TWRC_SUCCESS;
    }
    if (DAT == DAT_IDENTITY && MSG == MSG_GETNEXT)
        return TWRC_ENDOFLIST;
    if (DAT == DAT_PENDINGXFERS) {
        record(MSG == MSG_ENDXFER ? "ENDXFER" : MSG == MSG_RESET ? "RESET" : "PENDINGXFERS");
        *static_cast<TW_PENDINGXFERS *>(data) = {0, 0};
    }
    if (DAT == DAT_USERINTERFACE && MSG == MSG_DISABLEDS)
        record("DISABLEDS");
    if (DAT == DAT_STATUS)
        *static_cast<TW_STATUS *>(data) = {TWCC_SUCCESS, 0};
    return TWRC_SUCCESS;
}

TW_UINT16 image(TW_UINT16 DAT, TW_MEMREF data)
{
    if (DAT == DAT_IMAGEINFO) {
        auto &info = *static_cast<TW_IMAGEINFO *>(data);
        info = {};
        info.BitsPerPixel = 24;
        return TWRC_SUCCESS;
    }
    record("NATIVEXFER");
    // A source that keeps answering the unexpected would be asked forever.
    if (++g_transfers > 5)
        return TWRC_FAILURE;
    const HGLOBAL block = GlobalAlloc(GMEM_FIXED, g_bitmap.size());
    std::memcpy(GlobalLock(block), g_bitmap.data(), g_bitmap.size());
    GlobalUnlock(block);
    *static_cast<TW_HANDLE *>(data) = block;
    return g_result;
}

} // namespace

EXPORTED void scriptTransfer(TW_UINT16 result, const unsigned char *bitmap, size_t bytes)
{
    g_result = result;
    g_bitmap.assign(bitmap, bitmap + bytes);
    g_calls.clear();
    g_transfers = 0;
}

EXPORTED const char *scriptedCalls()
{
    return g_calls.c_str();
}

EXPORTED TW_UINT16 DSM_Entry(pTW_IDENTITY, pTW_IDENTITY, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF data)
{
    return DG == DG_IMAGE ? image(DAT, data) : control(DAT, MSG, data);
}
