// Signal dispositions through rt_sigaction itself (platform/posix_sys.h).
//
// A handler returns through rt_sigreturn. On x86-64 the kernel requires
// the program to name the code that makes that call (SA_RESTORER): it is
// sfx_sigreturn below, the two instructions of the call. aarch64 has the
// kernel's own, and takes no restorer.
#include "platform/posix_sys.h"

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

} // namespace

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
    return static_cast<int>(
        syscall(SYS_rt_sigaction, sig, act != nullptr ? &k : nullptr, old, sizeof k.mask));
}
