/*
 * Maps the Windows module calls onto dlopen, dlsym, dlclose and dlinfo. A load turns the UTF-16
 * name into UTF-8, swaps its suffix, resolves it to a path and only then calls the loader, whose
 * handle serves directly as the HMODULE. The exported functions report failure through the
 * thread's last error, the two address lookups through an empty optional.
 */
#include "platform/module.h"

#include "platform/knownfolders.h"
#include "platform/lasterror.h"
#include "platform/systemfolders.h"
#include "platform/textcodec.h"
#include "platform/windowserror.h"

#include <algorithm>
#include <cctype>
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <vector>

namespace {

// A file directly under the root gives an empty folder: "/prog" yields "", and the "/" that
// resolvePath adds makes it the root again.
std::string folderOf(const std::string &path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// The Parts name libraries as Windows does; here they end in ".so".
std::string linuxName(std::string name)
{
    // The suffix matches in any case, but only at the end: "Codec.DLL" becomes "Codec.so", while
    // "codec.dll.bak" stays as it is.
    const std::string windowsSuffix = ".dll";
    if (name.size() >= windowsSuffix.size()) {
        std::string suffix = name.substr(name.size() - windowsSuffix.size());
        // The unsigned char parameter matters: tolower is undefined for negative values, which
        // UTF-8 bytes can be as plain char.
        std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (suffix == windowsSuffix)
            name.replace(name.size() - windowsSuffix.size(), windowsSuffix.size(), ".so");
    }
    return name;
}

bool isFile(const std::string &path)
{
    struct stat status
    {};
    // stat follows symbolic links, so a link to a regular file counts, while a folder does not.
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

std::vector<std::string> searchFolders()
{
    std::vector<std::string> folders;
    if (const auto executable = platform::executablePath())
        folders.push_back(folderOf(*executable));
    folders.push_back(platform::systemDirectory());
    folders.push_back(platform::windowsDirectory());
    return folders;
}

// The path to hand to the loader: the name itself when it names a folder, else
// the first file of that name in the search folders.
std::string resolvePath(const std::string &name)
{
    if (name.find('/') != std::string::npos)
        return name;
    for (const auto &folder : searchFolders()) {
        const std::string candidate = folder + "/" + name;
        if (isFile(candidate))
            return candidate;
    }
    return {};
}

DWORD copyOut(const std::u16string &text, LPWSTR buffer, DWORD size)
{
    // Must come first, as size - 1 would wrap around for 0.
    if (size == 0) {
        platform::setLastError(platform::ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // One place is kept for the NUL. For a text of 10 characters, size 11 copies all and returns
    // 10; size 10 copies 9 and returns 10, so a result equal to size means the text was cut.
    const DWORD copied = std::min<DWORD>(static_cast<DWORD>(text.size()), size - 1);
    std::copy_n(text.data(), copied, buffer);
    buffer[copied] = u'\0';
    if (copied < text.size()) {
        platform::setLastError(platform::ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    platform::setLastError(platform::ERROR_SUCCESS);
    return copied;
}

} // namespace

namespace platform {

std::optional<std::string> modulePathOf(const void *address)
{
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr)
        return std::nullopt;
    return std::string(info.dli_fname);
}

std::optional<std::string> moduleFolderOf(const void *address)
{
    const auto path = modulePathOf(address);
    if (!path)
        return std::nullopt;
    return folderOf(*path);
}

} // namespace platform

extern "C" {

HMODULE LoadLibraryW(LPCWSTR fileName)
{
    const std::string path = fileName ? resolvePath(linuxName(platform::utf8FromUtf16(fileName))) : std::string();
    // An empty path must not reach dlopen, which would take it for the main program and return a
    // valid handle.
    HMODULE module = path.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
        platform::setLastError(platform::ERROR_MOD_NOT_FOUND);
    return module;
}

FARPROC GetProcAddress(HMODULE module, const char *name)
{
    void *symbol = module && name ? dlsym(module, name) : nullptr;
    if (symbol == nullptr)
        platform::setLastError(platform::ERROR_PROC_NOT_FOUND);
    return reinterpret_cast<FARPROC>(symbol);
}

BOOL FreeLibrary(HMODULE module)
{
    if (module == nullptr || dlclose(module) != 0) {
        platform::setLastError(platform::ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size)
{
    std::optional<std::string> path;
    link_map *map = nullptr;
    if (module == nullptr)
        path = platform::executablePath();
    else if (dlinfo(module, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr)
        path = std::string(map->l_name);
    // The loader keeps an empty name for the main program, so a handle to it ends here too.
    if (!path || path->empty()) {
        platform::setLastError(platform::ERROR_MOD_NOT_FOUND);
        return 0;
    }
    return copyOut(platform::utf16FromUtf8(*path), fileName, size);
}

} // extern "C"
