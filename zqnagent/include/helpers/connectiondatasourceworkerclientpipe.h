#pragma once

#include "connection/connectionclientpipe.h"

#include <optional>
#include <string>

// The worker's pipe to the add-in: "\\.\pipe\<base name>\session_<session id>",
// or the connection string itself when it is a full pipe name.
class ConnectionDataSourceWorkerClientPipe : public quillmere::connection::ConnectionClientPipe
{
public:
    bool connectDataSource(int connectionId) override;

    void setPipeBaseName(const std::wstring &baseName) override { m_pipeBaseName = baseName; }
    std::optional<std::wstring> getPipeBaseName() const override { return m_pipeBaseName; }
    std::optional<std::wstring> getFullPipeName() override;

protected:
    void startThreadPair() override;

private:
    std::optional<std::wstring> m_pipeBaseName;
};
