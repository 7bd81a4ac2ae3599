// no_time64 PROGRAM ARGS...: runs PROGRAM with the system call
// utimensat_time64 of a 32-bit x86 program answered ENOSYS, as a kernel
// before 5.1 answers it, through a seccomp filter that lets every other
// call through. tests/e2e/native32_test.cpp starts the i386 stub so.
#include <errno.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <stdio.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// The call's number on i386 (and on every other 32-bit Linux target).
constexpr unsigned UTIMENSAT_TIME64 = 412;
constexpr int EXIT_NOT_STARTED = 127;

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: no_time64 PROGRAM ARGS...\n");
        return EXIT_NOT_STARTED;
    }
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_I386, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, UTIMENSAT_TIME64, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
        perror("no_time64: seccomp");
        return EXIT_NOT_STARTED;
    }
    execv(argv[1], argv + 1);
    perror("no_time64: execv");
    return EXIT_NOT_STARTED;
}
