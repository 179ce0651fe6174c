/*
 * Applies a fixed table of options to a socket one after the other; a failed option does not keep
 * the later ones from being tried.
 */
#include "connection/socketoptions.h"

#include "platform/tcpsocket.h"

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include <string>

namespace quillmere::connection {

namespace {
// In bytes: 4 * 1024 * 1024.
constexpr int BufferSize = 4194304;
}

void applyTunnelSocketOptions(const platform::Handle &socket, const log4cplus::Logger &logger)
{
    struct Option
    {
        platform::SocketOption option;
        int value;
        // Text shared by both log messages, as in "Set TCP_NODELAY: ON" and "Could not set
        // TCP_NODELAY: ON".
        std::string setting;
    };
    const std::string buffer = " with buffersize " + std::to_string(BufferSize);
    const Option options[] = {
        {platform::SocketOption::NoDelay, 1, "TCP_NODELAY: ON"},
        {platform::SocketOption::ReceiveBuffer, BufferSize, "SO_RCVBUF: ON" + buffer},
        {platform::SocketOption::SendBuffer, BufferSize, "SO_SNDBUF: ON" + buffer},
        {platform::SocketOption::NonBlocking, 1, "FIONBIO: ON"},
    };
    for (const Option &option : options) {
        if (platform::setSocketOption(socket, option.option, option.value))
            LOG4CPLUS_TRACE(logger, "Set " << option.setting);
        else
            LOG4CPLUS_ERROR(logger, "Could not set " << option.setting);
    }
}

} // namespace quillmere::connection
