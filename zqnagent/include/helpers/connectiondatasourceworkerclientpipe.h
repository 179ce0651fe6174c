#pragma once

#include "connection/connectionclientsessionpipe.h"

// The worker's pipe to the add-in: "\\.\pipe\<base name>\session_<session id>",
// or the connection string itself when it is a full pipe name.
class ConnectionDataSourceWorkerClientPipe : public quillmere::connection::ConnectionClientSessionPipe
{
public:
    bool connectDataSource(int connectionId) override;

protected:
    void startThreadPair() override;
};
