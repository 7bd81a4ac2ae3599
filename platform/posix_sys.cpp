// The direct system calls of platform/posix_sys.h.
//
// sys_call is the kernel's calling convention itself, per processor: the
// C library's syscall walks a variable argument list for the general case,
// and that handling would be in every stub. Other processors use it.
//
// A signal handler returns through rt_sigreturn. On x86-64 the kernel
// requires the program to name the code that makes that call
// (SA_RESTORER): it is sfx_sigreturn below, the two instructions of the
// call. i386 takes it too, as without it the kernel falls back on its vDSO,
// which a system may leave out; there the handlers are also installed with
// SA_SIGINFO, as only that frame is the one rt_sigreturn unwinds (the
// extra arguments are nothing to a handler that takes one). The others
// have the kernel's own, and take no restorer.
#include "platform/posix_sys.h"

#include <errno.h>
#include <stdarg.h>
#include <signal.h>

#if defined(__x86_64__)
extern "C" void sfx_sigreturn();
asm(".pushsection .text.sfx_sigreturn,\"ax\",@progbits\n"
    ".type sfx_sigreturn,@function\n"
    "sfx_sigreturn:\n"
    "\tmov $15, %eax\n" // rt_sigreturn
    "\tsyscall\n"
    ".size sfx_sigreturn, .-sfx_sigreturn\n"
    ".popsection");
#elif defined(__i386__)
extern "C" void sfx_sigreturn();
asm(".pushsection .text.sfx_sigreturn,\"ax\",@progbits\n"
    ".type sfx_sigreturn,@function\n"
    "sfx_sigreturn:\n"
    "\tmov $173, %eax\n" // rt_sigreturn
    "\tint $0x80\n"
    ".size sfx_sigreturn, .-sfx_sigreturn\n"
    ".popsection");
#endif

namespace {

// Linux's flag for a restorer given (the same value on both).
constexpr unsigned long KERNEL_SA_RESTORER = 0x04000000;
// Results from -4095 to -1 are errors, -errno.
constexpr unsigned long KERNEL_ERROR_MIN = -4095UL;

} // namespace

// The kernel's result as the C library gives it: -1 with errno set for
// -4095 to -1.
// Called only from sys_call's assembly, which a link-time optimiser does not
// read: kept as it is.
extern "C" __attribute__((used)) long sfx_syscall_result(unsigned long r)
{
    if (r >= KERNEL_ERROR_MIN) {
        errno = static_cast<int>(-r);
        return -1;
    }
    return static_cast<long>(r);
}

// The call number and up to six arguments arrive as a function's first
// seven integer arguments (the seventh on the stack on x86-64); the
// kernel takes them in its own registers. Arguments a call does not have
// are whatever the registers hold, which the kernel does not read.
#if defined(__x86_64__)
asm(".pushsection .text.sys_call,\"ax\",@progbits\n"
    ".globl sys_call\n"
    ".type sys_call,@function\n"
    "sys_call:\n"
    "\tmov %rdi, %rax\n"
    "\tmov %rsi, %rdi\n"
    "\tmov %rdx, %rsi\n"
    "\tmov %rcx, %rdx\n"
    "\tmov %r8, %r10\n"
    "\tmov %r9, %r8\n"
    "\tmov 8(%rsp), %r9\n"
    "\tsyscall\n"
    "\tmov %rax, %rdi\n"
    "\tjmp sfx_syscall_result\n"
    ".size sys_call, .-sys_call\n"
    ".popsection");
#elif defined(__aarch64__)
asm(".pushsection .text.sys_call,\"ax\",@progbits\n"
    ".globl sys_call\n"
    ".type sys_call,%function\n"
    ".p2align 2\n"
    "sys_call:\n"
    "\tmov x8, x0\n"
    "\tmov x0, x1\n"
    "\tmov x1, x2\n"
    "\tmov x2, x3\n"
    "\tmov x3, x4\n"
    "\tmov x4, x5\n"
    "\tmov x5, x6\n"
    "\tsvc 0\n"
    "\tb sfx_syscall_result\n"
    ".size sys_call, .-sys_call\n"
    ".popsection");
#elif defined(__i386__)
// All arguments on the stack; the kernel takes the number in eax and the
// arguments in ebx, ecx, edx, esi, edi and ebp, of which all but ecx and
// edx are the caller's to keep. The result goes back as
// sfx_syscall_result's argument in the slot of the call number, which the
// callee owns.
asm(".pushsection .text.sys_call,\"ax\",@progbits\n"
    ".globl sys_call\n"
    ".type sys_call,@function\n"
    "sys_call:\n"
    "\tpush %ebx\n"
    "\tpush %esi\n"
    "\tpush %edi\n"
    "\tpush %ebp\n"
    "\tmov 20(%esp), %eax\n"
    "\tmov 24(%esp), %ebx\n"
    "\tmov 28(%esp), %ecx\n"
    "\tmov 32(%esp), %edx\n"
    "\tmov 36(%esp), %esi\n"
    "\tmov 40(%esp), %edi\n"
    "\tmov 44(%esp), %ebp\n"
    "\tint $0x80\n"
    "\tpop %ebp\n"
    "\tpop %edi\n"
    "\tpop %esi\n"
    "\tpop %ebx\n"
    "\tmov %eax, 4(%esp)\n"
    "\tjmp sfx_syscall_result\n"
    ".size sys_call, .-sys_call\n"
    ".popsection");
#elif defined(__s390x__)
// The number and the first four arguments arrive in r2 to r6, the last
// two on the stack above the caller's register save area; the kernel takes
// the number in r1 and the arguments in r2 to r7. r6 and r7 are the
// caller's to keep: saved in its register save area. Not the library's
// syscall: it is built with the stack protector, whose canary lies behind
// the thread pointer that only the library's start-up sets.
asm(".pushsection .text.sys_call,\"ax\",@progbits\n"
    ".globl sys_call\n"
    ".type sys_call,@function\n"
    ".p2align 1\n"
    "sys_call:\n"
    "\tstmg %r6, %r7, 48(%r15)\n"
    "\tlgr %r1, %r2\n"
    "\tlgr %r2, %r3\n"
    "\tlgr %r3, %r4\n"
    "\tlgr %r4, %r5\n"
    "\tlgr %r5, %r6\n"
    "\tlg %r6, 160(%r15)\n"
    "\tlg %r7, 168(%r15)\n"
    "\tsvc 0\n"
    "\tlmg %r6, %r7, 48(%r15)\n"
    "\tjg sfx_syscall_result\n"
    ".size sys_call, .-sys_call\n"
    ".popsection");
#else
extern "C" long sys_call(long n, ...)
{
    va_list ap;
    va_start(ap, n);
    long a[6];
    for (long &x : a)
        x = va_arg(ap, long);
    va_end(ap);
    return syscall(n, a[0], a[1], a[2], a[3], a[4], a[5]);
}
#endif

int sys_set_signal(int sig, const sys_sigaction *act, sys_sigaction *old)
{
    sys_sigaction k;
    if (act != nullptr) {
        k = *act;
#if defined(__x86_64__) || defined(__i386__)
        k.flags |= KERNEL_SA_RESTORER;
        k.restorer = sfx_sigreturn;
#endif
#if defined(__i386__)
        k.flags |= SA_SIGINFO;
#endif
    }
    return static_cast<int>(sys_call(sys_arg(SYS_rt_sigaction), sys_arg(sig), sys_ptr(act != nullptr ? &k : nullptr),
                                     sys_ptr(old), sys_arg(static_cast<long>(sizeof k.mask))));
}

size_t sys_write_all(int fd, const char *p, size_t n)
{
    size_t put = 0;
    while (put < n) {
        long r = sys_write(fd, p + put, n - put);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        put += static_cast<size_t>(r);
    }
    return put;
}

#if SFX_SYS_32BIT
namespace {

// The kernel's struct stat64 of i386 and 32-bit ARM, one declaration for
// both: their compilers align its 64-bit fields as the kernel's do (4 and 8
// bytes), which places st_size and what follows differently.
struct kernel_stat64 {
    unsigned long long dev;
    unsigned char pad0[4];
    unsigned long ino_low;
    unsigned int mode;
    unsigned int nlink;
    unsigned long uid;
    unsigned long gid;
    unsigned long long rdev;
    unsigned char pad3[4];
    long long size;
    unsigned long blksize;
    unsigned long long blocks;
    unsigned long times[6];
    unsigned long long ino;
};

// The kernel's 32-bit and 64-bit struct timespec.
struct kernel_timespec32 {
    long sec;
    long nsec;
};
struct kernel_timespec64 {
    int64_t sec;
    int64_t nsec;
};

constexpr int64_t TIME32_MAX = INT32_MAX;
constexpr int64_t TIME32_MIN = INT32_MIN;

int from_kernel(long r, const kernel_stat64 &k, struct stat *st)
{
    if (r != 0)
        return -1;
    st->st_dev = k.dev;
    st->st_ino = k.ino;
    st->st_mode = k.mode;
    st->st_nlink = k.nlink;
    st->st_size = k.size;
    return 0;
}

} // namespace

int sys_fstat(int fd, struct stat *st)
{
    kernel_stat64 k;
    return from_kernel(sys_call(sys_arg(SYS_fstat64), sys_arg(fd), sys_ptr(&k)), k, st);
}

int sys_stat(const char *path, struct stat *st, bool follow)
{
    kernel_stat64 k;
    return from_kernel(sys_call(sys_arg(follow ? SYS_stat64 : SYS_lstat64), sys_ptr(path), sys_ptr(&k)), k, st);
}

int sys_futimens(int fd, const struct timespec ts[2])
{
    kernel_timespec64 wide[2];
    kernel_timespec32 held[2];
    bool fits = true;
    for (int i = 0; i < 2; i++) {
        const int64_t sec = ts[i].tv_sec;
        const int64_t in32 = sec > TIME32_MAX ? TIME32_MAX : sec < TIME32_MIN ? TIME32_MIN : sec;
        fits = fits && in32 == sec;
        wide[i] = {sec, ts[i].tv_nsec};
        held[i] = {static_cast<long>(in32), ts[i].tv_nsec};
    }
    if (!fits) {
        long r = sys_call(sys_arg(SYS_utimensat_time64), sys_arg(fd), sys_arg(0L), sys_ptr(wide), sys_arg(0L));
        // A kernel before 5.1 holds no later time for a 32-bit program:
        // the nearest it holds.
        if (r == 0 || errno != ENOSYS)
            return static_cast<int>(r);
    }
    return static_cast<int>(sys_call(sys_arg(SYS_utimensat), sys_arg(fd), sys_arg(0L), sys_ptr(held), sys_arg(0L)));
}
#endif
