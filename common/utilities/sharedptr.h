#pragma once

#include <memory>

class QSettings;

namespace quillmere::common {

// Packets and thread contexts travel between threads under a shared,
// thread-safe reference count; the last holder deletes the object through its
// virtual destructor. Moving a pointer hands it over without touching the count.
template <class T>
using SharedPtr = std::shared_ptr<T>;

// A typed view of a shared object: empty when the object is of another class,
// and then it holds no reference.
template <class T, class Base>
SharedPtr<T> SharedPtrCast(const SharedPtr<Base> &base)
{
    return std::dynamic_pointer_cast<T>(base);
}

// A heap block shared within one thread (copies of strings made while parsing).
using SharedBuffer = std::shared_ptr<char[]>;

// A settings object shared by the readers of one context.
using SettingsHandle = std::shared_ptr<QSettings>;

} // namespace quillmere::common
