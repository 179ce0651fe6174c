#pragma once

#include "connection/connectionclienttcpip.h"

// The worker's TCP connection to the add-in ("host:port").
class ConnectionDataSourceWorkerClientTcpIp : public quillmere::connection::ConnectionClientTcpIp
{
public:
    bool connectDataSource(int connectionId) override;

protected:
    void startThreadPair() override;
};
