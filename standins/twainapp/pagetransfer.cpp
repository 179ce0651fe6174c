/*
 * Takes the pages a source has ready and writes each to its own numbered file. run() repeats one
 * cycle per page: ask for the image's size, transfer and save by the chosen mechanism, then end
 * the transfer, whose answer says whether another page follows. The three page methods differ in
 * who owns the memory and who writes the file, but all report success as a bool to run(). It must
 * start when the source has announced a transfer, and every triplet goes through the call given to
 * the constructor.
 */
#include "pagetransfer.h"

#include "imaging/bmpfile.h"
#include "imaging/packeddib.h"
#include "platform/globalmemory.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

namespace {

bool save(const std::string &path, std::initializer_list<std::pair<const std::uint8_t *, std::size_t>> pieces)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    for (const auto &piece : pieces)
        file.write(reinterpret_cast<const char *>(piece.first), static_cast<std::streamsize>(piece.second));
    // A file that could not be opened is seen here too: writes to the failed stream do nothing and
    // its state stays false.
    return static_cast<bool>(file);
}

std::uintmax_t fileSize(const std::string &path)
{
    // Opened at its end, so the read position is the size.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    return file ? static_cast<std::uintmax_t>(file.tellg()) : 0;
}

const char *suffixOf(TW_UINT16 mechanism)
{
    return mechanism == TWSX_MEMORY ? ".raw" : ".bmp";
}

} // namespace

PageTransfer::PageTransfer(SourceCall call, TW_UINT16 mechanism, std::string folder, std::ostream &out)
    : m_call(std::move(call))
    , m_mechanism(mechanism)
    , m_folder(std::move(folder))
    , m_out(out)
{}

bool PageTransfer::run(TW_UINT16 &pending)
{
    for (int number = 1;; ++number) {
        const std::string path = m_folder + "/page" + std::to_string(number) + suffixOf(m_mechanism);
        // Zeroed because the result of the call is not checked; a source that leaves it alone is
        // printed as 0x0.
        TW_IMAGEINFO info{};
        m_call("IMAGEINFO", DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info);
        const bool saved = transferPage(path);
        if (saved)
            m_out << "page " << number << ": " << info.ImageWidth << 'x' << info.ImageLength << ' ' << info.BitsPerPixel
                  << "-bit, " << fileSize(path) << " bytes in " << path << std::endl;
        TW_PENDINGXFERS pendingTransfers{};
        // Sent after a failed page as well, so that the source leaves the transfer and tells what
        // remains. If this call itself fails, `pending` keeps the caller's value.
        if (m_call("ENDXFER", DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pendingTransfers) != TWRC_SUCCESS)
            return false;
        pending = pendingTransfers.Count;
        // With three pages the counts are 2, 1 and 0, and the loop ends after page 3. A page that
        // was not saved ends it at once, whatever the count.
        if (!saved || pending == 0)
            return saved;
    }
}

bool PageTransfer::transferPage(const std::string &path)
{
    switch (m_mechanism) {
    case TWSX_MEMORY:
        return memoryPage(path);
    case TWSX_FILE:
        return filePage(path);
    default:
        return nativePage(path);
    }
}

bool PageTransfer::nativePage(const std::string &path)
{
    TW_UINT32 image = 0;
    if (m_call("NATIVEXFER", DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &image) != TWRC_XFERDONE || image == 0)
        return false;
    const auto *bytes = static_cast<const std::uint8_t *>(GlobalLock(image));
    const std::size_t size = GlobalSize(image);
    const auto bitmap = quillmere::imaging::PackedDib::read(bytes, size);
    bool saved = false;
    if (bitmap) {
        const auto header = quillmere::imaging::BmpFile::headerFor(*bitmap, size);
        // The block holds a DIB without a file header, so the header is made from it and written
        // first. The bytes come straight from the block, which must stay locked until here.
        saved = save(path, {{header.data(), header.size()}, {bytes, size}});
    }
    GlobalUnlock(image);
    // The application owns the image once the transfer is done, so it is freed even when it could
    // not be read as a bitmap.
    GlobalFree(image);
    return saved;
}

bool PageTransfer::memoryPage(const std::string &path)
{
    TW_SETUPMEMXFER setup{};
    if (m_call("SETUPMEMXFER", DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup) != TWRC_SUCCESS)
        return false;
    const TW_UINT32 preferred = setup.Preferred;
    const TW_UINT32 smallest = setup.MinBufSize;
    // The preferred size, but not below the source's minimum: 16384 preferred with a minimum of
    // 4096 gives 16384.
    const TW_UINT32 length = std::max(preferred, smallest);
    const HGLOBAL block = GlobalAlloc(GHND, length);
    std::vector<std::uint8_t> rows;
    TW_UINT16 result = TWRC_SUCCESS;
    // TWRC_SUCCESS means more strips follow and TWRC_XFERDONE marks the last one, which carries
    // rows too; both are therefore copied before the loop tests the result.
    while (result == TWRC_SUCCESS) {
        TW_IMAGEMEMXFER strip{};
        strip.Memory = {TWMF_APPOWNS | TWMF_HANDLE, length, block};
        result = m_call("MEMXFER", DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &strip);
        if (result != TWRC_SUCCESS && result != TWRC_XFERDONE)
            break;
        const auto *bytes = static_cast<const std::uint8_t *>(GlobalLock(block));
        const TW_UINT32 claimed = strip.BytesWritten;
        // The source's count is capped at the block's length, so that a claim of 5000 bytes in a
        // block of 4096 copies 4096.
        const TW_UINT32 written = std::min(claimed, length);
        rows.insert(rows.end(), bytes, bytes + written);
        GlobalUnlock(block);
    }
    GlobalFree(block);
    // Strips of a transfer that failed or was cancelled are dropped, and no file is created.
    return result == TWRC_XFERDONE && save(path, {{rows.data(), rows.size()}});
}

bool PageTransfer::filePage(const std::string &path)
{
    TW_SETUPFILEXFER setup{};
    // One byte less than the field: the last stays zero from the initialiser and ends the name.
    std::strncpy(setup.FileName, path.c_str(), sizeof setup.FileName - 1);
    setup.Format = TWFF_BMP;
    if (m_call("SETUPFILEXFER", DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup) != TWRC_SUCCESS)
        return false;
    // The file transfer carries no data, so the source knows the path only from the setup before
    // it, repeated for each page.
    return m_call("FILEXFER", DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr) == TWRC_XFERDONE;
}
