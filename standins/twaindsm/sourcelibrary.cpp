/*
 * Finds the ".ds" libraries below the "twain_32" folder, loads one by its path and passes calls to
 * its DS_Entry, holding the module handle from a successful load until the destructor frees it.
 */
#include "sourcelibrary.h"

#include "platform/module.h"
#include "platform/systemfolders.h"
#include "platform/textcodec.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace {

bool isSourceLibrary(const std::filesystem::directory_entry &entry)
{
    std::error_code error;
    if (!entry.is_regular_file(error))
        return false;
    std::string suffix = entry.path().extension().string();
    // Comparing in lower case lets "SCAN.DS" match as well as "scan.ds". The lambda takes an
    // unsigned char because tolower is undefined for negative values.
    std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return suffix == ".ds";
}

} // namespace

std::unique_ptr<SourceLibrary> SourceLibrary::load(const std::string &path)
{
    const HMODULE module = LoadLibraryW(platform::utf16FromUtf8(path).c_str());
    if (module == nullptr)
        return nullptr;
    const auto entry = reinterpret_cast<DSENTRYPROC>(GetProcAddress(module, "DS_Entry"));
    // No object owns the module yet, so it has to be freed by hand here.
    if (entry == nullptr) {
        FreeLibrary(module);
        return nullptr;
    }
    return std::unique_ptr<SourceLibrary>(new SourceLibrary(module, entry, path));
}

SourceLibrary::SourceLibrary(HMODULE module, DSENTRYPROC entry, std::string path)
    : m_module(module)
    , m_entry(entry)
    , m_path(std::move(path))
{}

SourceLibrary::~SourceLibrary()
{
    FreeLibrary(m_module);
}

TW_UINT16 SourceLibrary::call(pTW_IDENTITY origin, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF data) const
{
    return m_entry(origin, DG, DAT, MSG, data);
}

std::vector<std::string> SourceLibrary::findAll()
{
    namespace fs = std::filesystem;
    std::vector<std::string> paths;
    std::error_code error;
    const fs::path folder = fs::path(platform::windowsDirectory()) / "twain_32";
    // A missing folder sets the error at once and gives an empty list. An error later on ends the
    // walk, and the paths found by then are still returned.
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error), end;
         !error && it != end; it.increment(error)) {
        if (isSourceLibrary(*it))
            paths.push_back(it->path().string());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}
