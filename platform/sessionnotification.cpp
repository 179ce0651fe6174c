/*
 * Carries session changes between processes over Unix datagram sockets that meet in one folder per
 * session. Registering puts an entry in a mutex-guarded table and binds a socket file in that
 * folder; the entry's own thread waits there and posts what arrives to its window. The sending
 * side needs no table: it lists the folder and sends the same eight bytes to the sockets it finds.
 * Unregistering takes the entry out of the table, and destroying the entry stops the thread,
 * closes the socket and removes the file.
 */
#include "platform/sessionnotification.h"

#include "platform/event.h"
#include "platform/lasterror.h"
#include "platform/runtimedirectory.h"
#include "platform/windowmessages.h"
#include "platform/windowserror.h"

#include <array>
#include <cstring>
#include <dirent.h>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

using Datagram = std::array<unsigned char, 8>;

std::string sessionFolder(std::uint32_t sessionId)
{
    return platform::runtimeDirectory() + "/wts/session_" + std::to_string(sessionId);
}

bool makeAddress(const std::string &path, sockaddr_un &address)
{
    address = {};
    address.sun_family = AF_UNIX;
    // The path and its NUL must both fit in sun_path, so a path of exactly that size is refused
    // rather than cut short.
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

std::uint32_t readLittleEndian(const unsigned char *bytes)
{
    // Each byte is widened before the shift, as a byte of 0x80 or more shifted by 24 would
    // overflow an int. Bytes 02 01 00 00 give 0x0102, or 258.
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8
           | static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

void writeLittleEndian(std::uint32_t value, unsigned char *bytes)
{
    for (int index = 0; index < 4; ++index)
        bytes[index] = static_cast<unsigned char>(value >> (8 * index));
}

// One window's registration: its socket, and a thread that turns each
// datagram into a posted message until the registration ends.
class Registration
{
public:
    Registration(HWND window, int socket, std::string path)
        : m_window(window)
        , m_socket(socket)
        , m_path(std::move(path))
        , m_thread([this] { receive(); })
    {}

    ~Registration()
    {
        // The thread must have ended before the socket it polls is closed, and the join returns
        // only because the event is set first.
        m_stop.set();
        m_thread.join();
        ::close(m_socket);
        ::unlink(m_path.c_str());
    }

private:
    void receive()
    {
        pollfd watched[] = {{m_socket, POLLIN, 0}, {m_stop.descriptor(), POLLIN, 0}};
        while (::poll(watched, 2, -1) >= 0 || errno == EINTR) {
            if (watched[1].revents != 0)
                return;
            if (watched[0].revents != 0)
                postChange();
        }
    }

    // Anything but exactly two numbers is no notification.
    void postChange()
    {
        Datagram bytes{};
        // MSG_TRUNC makes recv return the datagram's real length, so one of 12 bytes gives 12 and
        // is dropped instead of passing as its first 8. MSG_DONTWAIT keeps the thread from
        // blocking here, where it would not see the stop event.
        if (::recv(m_socket, bytes.data(), bytes.size(), MSG_TRUNC | MSG_DONTWAIT) != static_cast<ssize_t>(bytes.size()))
            return;
        PostMessageW(m_window, WM_WTSSESSION_CHANGE, readLittleEndian(bytes.data()),
                     static_cast<LPARAM>(readLittleEndian(bytes.data() + 4)));
    }

    HWND m_window;
    int m_socket;
    std::string m_path;
    // Declared before the thread, because members are built in this order and the thread uses the
    // event and the socket at once.
    platform::Event m_stop{platform::Event::Reset::Manual};
    std::thread m_thread;
};

class Registrations
{
public:
    bool add(HWND window)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_registrations.count(window) != 0) {
            platform::setLastError(platform::ERROR_ALREADY_EXISTS);
            return false;
        }
        const std::string folder = sessionFolder(platform::currentSessionId());
        const std::string path = folder + "/" + std::to_string(::getpid()) + "-" + std::to_string(window);
        sockaddr_un address;
        const int socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (socket < 0 || !platform::makePrivateDirectory(folder) || !makeAddress(path, address)) {
            platform::setLastErrorFromErrno();
            if (socket >= 0)
                ::close(socket);
            return false;
        }
        ::unlink(path.c_str());
        // Its thread runs before the socket has its name: whoever finds the
        // name finds the registration listening.
        auto registration = std::make_unique<Registration>(window, socket, path);
        if (::bind(socket, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0
            || ::chmod(path.c_str(), 0600) != 0) {
            // The error is saved before the return destroys the registration, whose clean-up can
            // change errno. That destructor also closes the socket and removes the path, so
            // neither is done here.
            platform::setLastErrorFromErrno();
            return false;
        }
        m_registrations.emplace(window, std::move(registration));
        return true;
    }

    bool remove(HWND window)
    {
        // Outlives the lock below, so the join in its destructor runs with the table free for
        // other windows.
        std::unique_ptr<Registration> ending;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            const auto found = m_registrations.find(window);
            if (found == m_registrations.end())
                return false;
            ending = std::move(found->second);
            m_registrations.erase(found);
        }
        return true;
    }

private:
    std::mutex m_mutex;
    std::map<HWND, std::unique_ptr<Registration>> m_registrations;
};

Registrations &registrations()
{
    static Registrations table;
    return table;
}

} // namespace

extern "C" {

BOOL WTSRegisterSessionNotification(HWND window, DWORD)
{
    if (!IsWindow(window)) {
        platform::setLastError(platform::ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return registrations().add(window) ? TRUE : FALSE;
}

BOOL WTSUnRegisterSessionNotification(HWND window)
{
    return registrations().remove(window) ? TRUE : FALSE;
}

} // extern "C"

namespace platform {

int sendSessionNotification(std::uint32_t code, std::uint32_t sessionId)
{
    const std::string folder = sessionFolder(sessionId);
    DIR *entries = ::opendir(folder.c_str());
    if (entries == nullptr)
        return 0;
    Datagram bytes{};
    writeLittleEndian(code, bytes.data());
    writeLittleEndian(sessionId, bytes.data() + 4);
    const int socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int reached = 0;
    while (const dirent *entry = ::readdir(entries)) {
        sockaddr_un address;
        if (socket < 0 || entry->d_name[0] == '.' || !makeAddress(folder + "/" + entry->d_name, address))
            continue;
        // A socket file whose process has gone refuses the datagram and is not counted. The count
        // is of datagrams handed over, not of messages the windows have handled.
        if (::sendto(socket, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr *>(&address),
                     sizeof address)
            == static_cast<ssize_t>(bytes.size()))
            ++reached;
    }
    ::closedir(entries);
    if (socket >= 0)
        ::close(socket);
    return reached;
}

} // namespace platform
