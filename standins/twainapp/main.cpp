// The console TWAIN application of the stand-ins; see TwainApplication.
// Usage: zqntwainapp-standin SOURCE-PRODUCT-NAME [native|memory|file FOLDER]
#include "twainapplication.h"

#include <iostream>
#include <map>

int main(int argc, char *argv[])
{
    static const std::map<std::string, TW_UINT16> mechanisms = {{"native", TWSX_NATIVE},
                                                                {"memory", TWSX_MEMORY},
                                                                {"file", TWSX_FILE}};
    // The name is looked up only with four arguments, so argv[2] exists, and the at() below then
    // finds its key.
    if ((argc != 2 && argc != 4) || (argc == 4 && mechanisms.count(argv[2]) == 0)) {
        std::cerr << "usage: zqntwainapp-standin SOURCE-PRODUCT-NAME [native|memory|file FOLDER]" << std::endl;
        // Usage errors give 2, apart from the 0 and 1 that run() returns for a session.
        return 2;
    }
    std::optional<TwainApplication::Transfer> transfer;
    if (argc == 4)
        transfer = TwainApplication::Transfer{mechanisms.at(argv[2]), argv[3]};
    TwainApplication application(std::cout);
    // Without a mechanism the transfer stays empty, and run() negotiates capabilities instead.
    return application.run(argv[1], transfer);
}
