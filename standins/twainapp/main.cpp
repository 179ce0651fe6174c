// The console TWAIN application of the stand-ins; see TwainApplication.
// Usage: zqntwainapp-standin SOURCE-PRODUCT-NAME
#include "twainapplication.h"

#include <iostream>

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::cerr << "usage: zqntwainapp-standin SOURCE-PRODUCT-NAME" << std::endl;
        return 2;
    }
    TwainApplication application(std::cout);
    return application.run(argv[1]);
}
