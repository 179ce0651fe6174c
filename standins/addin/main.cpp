// The client add-in as the relay meets it at the far end of its tunnel; see
// AddinStandIn. Usage: zqnaddin-standin [--channel NAME] [--source M/F/P]...
// [--redirect-tcp] [--refuse] [--client-version a.b.c.d] [--prefix TEXT]
// [--answer TYPE=HEX]... [--stall] [--log-line TEXT] [--destroy-on TYPE]
// [--stall-in-handshake] [--endless-handshake] [--hold-tunnel-answer]
// [--stray-identity-to CONNECTION] [--lister PROGRAM] [--parts TYPE=COUNT] [--notify TYPE=MSG]
// [--worker PROGRAM] [--worker-method Pipe|TcpIp] [--worker-pipe NAME]
// [--worker-address HOST:PORT] [--keep-images FOLDER] [--spoil-part N]
// [--hang-up-at-part N] [--answer-length TYPE=BYTES]
#include "addinconfig.h"
#include "addinstandin.h"

#include <QCoreApplication>
#include <QStringList>
#include <iostream>
#include <stdexcept>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    try {
        AddinStandIn standIn(AddinConfig::fromArguments(application.arguments().mid(1)), std::cout);
        return standIn.run();
    } catch (const std::invalid_argument &error) {
        std::cerr << error.what() << std::endl;
        return 2;
    }
}
