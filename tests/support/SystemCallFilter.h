#pragma once

#include <cstddef>
#include <initializer_list>
#include <vector>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace testing_support
{
// Makes every later call of the given system calls by any thread of this
// process fail with error, as a file system or a sandbox that refuses them
// does. It lasts for the rest of the process: run the test in a child of its
// own. False when the system gives no seccomp filter.
inline bool refuseSystemCalls (std::initializer_list<long> calls, int error)
{
    const auto count = (unsigned char) calls.size();
    std::vector<sock_filter> filter {
        BPF_STMT (BPF_LD | BPF_W | BPF_ABS, offsetof (seccomp_data, arch)),
        BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT (BPF_LD | BPF_W | BPF_ABS, offsetof (seccomp_data, nr)),
    };
    unsigned char left = count;

    // Each match jumps over the checks after it and the allowing return.
    for (const auto call : calls)
        filter.push_back (BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, (unsigned int) call, left--, 0));

    filter.push_back (BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    filter.push_back (BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ((unsigned int) error & SECCOMP_RET_DATA)));
    sock_fprog program { (unsigned short) filter.size(), filter.data() };

    return count > 0 && ::prctl (PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0
           && ::syscall (SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &program) == 0;
}
} // namespace testing_support
