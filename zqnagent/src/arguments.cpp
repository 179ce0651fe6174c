/*
 * Turns the command line into a client connection and a connection id, or into an exit code that
 * tells which check failed. The checks run in argument order and the first failure ends them. The
 * caller's connection is already set when the connection string or the id is refused, whereas
 * connectionId is written on success alone.
 */
#include "helpers/arguments.h"

#include "connection/connectionclientbase.h"
#include "helpers/workerconnection.h"
#include "platform/textcodec.h"
#include "utilities/componentlogger.h"

#include <log4cplus/loggingmacros.h>

#include <array>
#include <cwchar>
#include <cwctype>

namespace {

ZQN_COMPONENT_LOGGER("initialization")

// In this order: the error text lists them so.
const std::array<std::wstring, 2> methods{L"TcpIp", L"Pipe"};

std::string utf8(const std::wstring &text)
{
    return platform::utf8FromWide(text);
}

bool equalIgnoringCase(const std::wstring &a, const std::wstring &b)
{
    // Equal lengths are settled first, so that one index fits both strings in the loop.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::towlower(a[i]) != std::towlower(b[i]))
            return false;
    return true;
}

// The result points into the static list, so it outlives the call and carries the list's own
// spelling: "tcpip" finds "TcpIp", which is what createConnectionByName then gets.
const std::wstring *findMethod(const std::wstring &given)
{
    for (const std::wstring &method : methods)
        if (equalIgnoringCase(method, given))
            return &method;
    return nullptr;
}

std::string methodList()
{
    std::string list;
    // The comma goes before each name but the first, which gives "TcpIp,Pipe".
    for (const std::wstring &method : methods)
        list += (list.empty() ? "" : ",") + utf8(method);
    return list;
}

void printUsage(std::ostream &out)
{
    out << "WARNING!\n"
        << "This program should never be called by hand! \n\n"
        << "Usage: <ConnectionMethod> <ConnectionString> <ConnectionID>\n"
        << "Example: zqnagent.exe TcpIp 127.0.0.1:12346 6" << std::flush;
}

} // namespace

int parseArguments(const std::vector<std::wstring> &arguments, std::ostream &out,
                   std::unique_ptr<quillmere::connection::ConnectionClientBase> &connection,
                   std::uint32_t &connectionId)
{
    // Logged before the count is checked, so that a wrong command line shows in the trace too.
    for (const std::wstring &argument : arguments)
        LOG4CPLUS_TRACE(logger(), utf8(argument));
    // Four counts the program name and the three arguments of the usage text.
    if (arguments.size() != 4) {
        printUsage(out);
        return ExitUsage;
    }
    const std::wstring *method = findMethod(arguments[1]);
    if (method == nullptr) {
        LOG4CPLUS_FATAL(logger(), "Connection Method '" << utf8(arguments[1])
                                                        << "' not found! Available Methods are :" << methodList());
        return ExitUnknownMethod;
    }
    connection = createConnectionByName(*method);
    if (!connection) {
        LOG4CPLUS_FATAL(logger(), "Connection class 'ConnectionDataSourceWorkerClient"
                                      << utf8(*method) << "' could not be instantiated!");
        return ExitNoConnectionClass;
    }
    if (!connection->setConnectionString(arguments[2])) {
        LOG4CPLUS_FATAL(logger(), "Connection string '" << utf8(arguments[2]) << "' could not be resolved!");
        return ExitBadConnectionString;
    }
    unsigned int id = 0;
    // The result is the number of values converted: "6" converts one and gives 6, "abc" converts
    // none and is refused.
    if (std::swscanf(arguments[3].c_str(), L"%u", &id) != 1) {
        LOG4CPLUS_FATAL(logger(), "ConnectionID '" << utf8(arguments[3]) << "' is not a DWORD!");
        return ExitBadConnectionId;
    }
    connectionId = id;
    LOG4CPLUS_INFO(logger(), "Parameter parsing OK");
    return ExitOk;
}
