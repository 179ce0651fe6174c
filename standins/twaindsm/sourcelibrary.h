#pragma once

#include "platform/windowstypes.h"
#include "twain/twaintypes.h"

#include <memory>
#include <string>
#include <vector>

// One data-source library, loaded for as long as this object lives.
class SourceLibrary
{
public:
    // The library at `path`; nothing when it cannot be loaded or has no DS_Entry.
    static std::unique_ptr<SourceLibrary> load(const std::string &path);
    ~SourceLibrary();
    SourceLibrary(const SourceLibrary &) = delete;
    SourceLibrary &operator=(const SourceLibrary &) = delete;

    TW_UINT16 call(pTW_IDENTITY origin, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF data) const;
    const std::string &path() const { return m_path; }

    // The ".ds" libraries in the folder "twain_32" of the Windows directory and its
    // subfolders, in the order of their paths.
    static std::vector<std::string> findAll();

private:
    SourceLibrary(HMODULE module, DSENTRYPROC entry, std::string path);

    HMODULE m_module;
    DSENTRYPROC m_entry;
    std::string m_path;
};
