// zqn_child_starter PROGRAM [ARGUMENT...]: starts the program, prints "started
// <process id>" and waits until it is killed itself: a parent that a test can
// take away from its child.
#include "platform/process.h"

#include <future>
#include <iostream>

int main(int argc, char *argv[])
{
    if (argc < 2)
        return 2;
    platform::Process child = platform::Process::start(argv[1], {argv + 2, argv + argc});
    std::cout << "started " << child.id() << std::endl;
    std::promise<void>().get_future().wait();
}
