#pragma once

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace quillmere::connection {

// Connection classes chosen by configuration, looked up by their exact,
// case-sensitive class name. The first creator registered for a name stays.
template <class Base>
class ConnectionClassRegistry
{
public:
    using Creator = std::function<std::unique_ptr<Base>()>;

    ConnectionClassRegistry() = default;
    ConnectionClassRegistry(std::initializer_list<std::pair<const wchar_t *, Creator>> classes)
    {
        for (const auto &[className, creator] : classes)
            add(className, creator);
    }

    void add(const std::wstring &className, Creator creator) { m_creators.emplace(className, std::move(creator)); }

    // A new instance, or null when no class of that name is registered.
    std::unique_ptr<Base> create(const std::wstring &className) const
    {
        const auto found = m_creators.find(className);
        return found == m_creators.end() ? nullptr : found->second();
    }

private:
    std::map<std::wstring, Creator> m_creators;
};

} // namespace quillmere::connection
