// The direct system calls of platform/posix_sys.h.
//
// sys_call is the kernel's calling convention itself, per processor: the
// C library's syscall walks a variable argument list for the general case,
// and that handling would be in every stub. Other processors use it.
//
// A signal handler returns through rt_sigreturn. On x86-64 the kernel
// requires the program to name the code that makes that call
// (SA_RESTORER): it is sfx_sigreturn below, the two instructions of the
// call. aarch64 has the kernel's own, and takes no restorer.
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
#endif

namespace {

// Linux's flag for a restorer given (the same value on both).
constexpr unsigned long KERNEL_SA_RESTORER = 0x04000000;
// Results from -4095 to -1 are errors, -errno.
constexpr unsigned long KERNEL_ERROR_MIN = -4095UL;

} // namespace

// The kernel's result as the C library gives it: -1 with errno set for
// -4095 to -1.
extern "C" long sfx_syscall_result(unsigned long r)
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
#if defined(__x86_64__)
        k.flags |= KERNEL_SA_RESTORER;
        k.restorer = sfx_sigreturn;
#endif
    }
    return static_cast<int>(sys_call(sys_arg(SYS_rt_sigaction), sys_arg(sig), sys_ptr(act != nullptr ? &k : nullptr),
                                     sys_ptr(old), sys_arg(static_cast<long>(sizeof k.mask))));
}

bool sys_write_all(int fd, const char *p, size_t n)
{
    while (n > 0) {
        long r = sys_write(fd, p, n);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}
