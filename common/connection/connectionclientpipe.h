#pragma once

#include "connection/connectionclientbase.h"

#include <optional>
#include <string>

namespace quillmere::connection {

// A client on a named pipe "\\.\pipe\<name>"; its connection reads header
// first. It opens an existing pipe once, without waiting for a busy one, and
// only a pipe served by the same user.
class ConnectionClientPipe : public ConnectionClientBase
{
public:
    ConnectionClientPipe() = default;
    // Stops the threads before the handle closes.
    ~ConnectionClientPipe() override;

    void initConnection(int connectionId) override;
    void shutdown() override;
    std::unique_ptr<ConnectionBase> createConnection() override;
    // A text beginning "\\" is the full pipe name; every text is also the base
    // name. Always true.
    bool setConnectionString(const std::wstring &connectionString) override;
    void closeConnection() override;

    virtual void setPipeBaseName(const std::wstring &baseName) = 0;
    virtual std::optional<std::wstring> getPipeBaseName() const = 0;
    // "\\.\pipe\" + the base name, made once.
    virtual std::optional<std::wstring> getFullPipeName();

protected:
    std::optional<std::wstring> m_fullPipeName;
};

} // namespace quillmere::connection
