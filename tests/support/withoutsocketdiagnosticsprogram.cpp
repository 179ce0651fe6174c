// withoutsocketdiagnostics PROGRAM [ARGUMENTS]: runs the program, in this
// process, where the kernel's socket diagnostics refuse it.
#include "support/withoutsocketdiagnostics.h"

#include <unistd.h>

int main(int argc, char *argv[])
{
    if (argc < 2 || !testing_support::refuseSocketDiagnostics())
        return 125;
    execv(argv[1], argv + 1);
    return 127;
}
