/*
 * Installs a seccomp filter that makes netlink sockets fail, either for the calling process or for
 * a forked child whose exit code is handed back.
 */
#include "support/withoutsocketdiagnostics.h"

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace testing_support {

// Every socket of the netlink family fails as one of an unknown family.
bool refuseSocketDiagnostics()
{
    // The last two numbers of a jump are the rules to skip on a match and on a mismatch: another
    // system call skips 3 and another family skips 1, both landing on ALLOW.
    sock_filter rules[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_socket, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_NETLINK, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAFNOSUPPORT),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{static_cast<unsigned short>(sizeof rules / sizeof rules[0]), rules};
    // Without no_new_privs the kernel denies an unprivileged process the filter.
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

int withoutSocketDiagnostics(const std::function<int()> &run)
{
    const pid_t child = fork();
    // _exit keeps the child from running the parent's exit handlers and flushing its copied stdio
    // buffers.
    if (child == 0)
        _exit(refuseSocketDiagnostics() ? run() : 255);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace testing_support
