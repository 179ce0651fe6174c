// zqn_child_starter [--leave] PROGRAM [ARGUMENT...]: starts the program, prints
// "started <process id>" and waits until it is killed itself: a parent that a
// test can take away from its child. With --leave it ends at once instead, as a
// parent killed right after it started the child does.
#include "platform/process.h"

#include <cstdlib>
#include <cstring>
#include <future>
#include <iostream>

int main(int argc, char *argv[])
{
    const bool leave = argc > 1 && std::strcmp(argv[1], "--leave") == 0;
    const int program = leave ? 2 : 1;
    if (argc <= program)
        return 2;
    platform::Process child = platform::Process::start(argv[program], {argv + program + 1, argv + argc});
    std::cout << "started " << child.id() << std::endl;
    if (leave)
        std::_Exit(0); // without waiting for the child
    std::promise<void>().get_future().wait();
}
