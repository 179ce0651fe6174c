#pragma once

namespace quillmere::common {

// Marks a program's application context as the one instance of its process.
// The context is built on the first call of `instance` (thread-safe) and
// destroyed at process exit; a context whose constructor is private befriends
// SingletonBase<Context>.
template <class Context>
class SingletonBase
{
public:
    SingletonBase(const SingletonBase &) = delete;
    SingletonBase &operator=(const SingletonBase &) = delete;

    static Context &instance()
    {
        static Context context;
        return context;
    }

protected:
    SingletonBase() = default;
    ~SingletonBase() = default;
};

} // namespace quillmere::common
