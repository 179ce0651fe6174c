/*
 * Stores one 32-bit value in a small file that processes of a session open by the same name. The
 * constructor checks the name, makes the folder and opens the file; read and write then each take
 * the file's lock for one transfer. A failed constructor leaves the descriptor at -1 and sets the
 * last error, whereas read and write report failure by their result.
 */
#include "platform/namedsection.h"

#include "platform/lasterror.h"
#include "platform/namedmutex.h"
#include "platform/runtimedirectory.h"

#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr std::size_t SECTION_SIZE = sizeof(std::uint32_t);

// Holds the section's lock for the life of the object.
class SectionLock
{
public:
    // Blocks until the lock is free. An flock belongs to the open file, so two objects on one name
    // exclude each other, but threads sharing one object do not.
    explicit SectionLock(int descriptor)
        : m_descriptor(descriptor)
        , m_locked(::flock(descriptor, LOCK_EX) == 0)
    {}
    ~SectionLock()
    {
        if (m_locked)
            ::flock(m_descriptor, LOCK_UN);
    }
    SectionLock(const SectionLock &) = delete;
    SectionLock &operator=(const SectionLock &) = delete;

    bool locked() const { return m_locked; }

private:
    int m_descriptor;
    bool m_locked;
};

} // namespace

NamedSection::NamedSection(const std::string &name)
{
    if (name.empty() || name.find('/') != std::string::npos) {
        setLastError(ERROR_INVALID_PARAMETER);
        return;
    }
    const std::string folder = namedMutexFolder();
    if (!makePrivateDirectory(folder)) {
        setLastErrorFromErrno();
        return;
    }
    // The named mutexes live in this folder too: a section named like a held mutex would open its
    // file, and read and write would wait until that mutex goes.
    m_descriptor = ::open((folder + "/" + name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_descriptor < 0)
        setLastErrorFromErrno();
}

NamedSection::~NamedSection()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

std::optional<std::uint32_t> NamedSection::read() const
{
    if (!isValid())
        return std::nullopt;
    const SectionLock lock(m_descriptor);
    unsigned char bytes[SECTION_SIZE] = {};
    // A section nobody wrote yet reads as zeros, as a new mapping does.
    if (!lock.locked() || ::pread(m_descriptor, bytes, SECTION_SIZE, 0) < 0)
        return std::nullopt;
    std::uint32_t value = 0;
    std::memcpy(&value, bytes, SECTION_SIZE);
    return value;
}

bool NamedSection::write(std::uint32_t value) const
{
    if (!isValid())
        return false;
    const SectionLock lock(m_descriptor);
    // Writing at offset 0 replaces the old value; a short write counts as failure.
    return lock.locked() && ::pwrite(m_descriptor, &value, SECTION_SIZE, 0) == static_cast<ssize_t>(SECTION_SIZE);
}

} // namespace platform
