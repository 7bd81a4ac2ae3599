// The stub's own start-up on x86-64 and aarch64, linked in place of the C
// library's start files (cmake/toolchains/musl.cmake). The library's
// start-up prepares what the stub never uses: thread-local storage images,
// a stack canary, init and fini arrays, the allocator's page size. The stub
// needs three things of it, and this sets them before main:
//  - environ, which the time zone's TZ is looked up in;
//  - the kernel's AT_SECURE verdict (issetugid, defined here for that);
//  - a thread pointer, through which the library's system-call paths reach
//    errno: it points at a zeroed block of the thread's own, never freed.
// With nothing registered to run at exit and no fini arrays, exit is the
// kernel's exit_group alone, and is defined here as that.
// Other targets keep the library's start files.
#include <elf.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#include "platform/posix_sys.h"

extern "C" {
extern char **environ;
int main();
int issetugid(void);
[[noreturn]] void sfx_start_c(long *sp);
}

namespace {

// Larger than the library's thread descriptor, which the thread pointer
// addresses (from its start on x86-64, from its end on aarch64).
constexpr size_t THREAD_BLOCK_SIZE = 512;
alignas(64) unsigned char thread_block[THREAD_BLOCK_SIZE];

bool at_secure;

#if defined(__x86_64__)
constexpr long ARCH_SET_FS_CODE = 0x1002;
#endif

} // namespace

void exit(int status)
{
    for (;;)
        sys_call(sys_arg(SYS_exit_group), sys_arg(status));
}

int issetugid(void)
{
    return at_secure;
}

// The process's first frame (called only from _start's assembly, hence
// kept as it is: a link-time optimiser does not read that): argc, the arguments, a null, the environment,
// a null, then the auxiliary vector's pairs up to AT_NULL.
__attribute__((used)) void sfx_start_c(long *sp)
{
    char **argv = reinterpret_cast<char **>(sp + 1);
    char **envp = argv + sp[0] + 1;
    environ = envp;
    char **e = envp;
    while (*e != nullptr)
        e++;
    for (const unsigned long *a = reinterpret_cast<const unsigned long *>(e + 1); a[0] != AT_NULL; a += 2)
        if (a[0] == AT_SECURE)
            at_secure = a[1] != 0;
#if defined(__x86_64__)
    // The library reads the block's address from its first word.
    void *self = thread_block;
    __builtin_memcpy(thread_block, &self, sizeof self);
    sys_call(sys_arg(SYS_arch_prctl), sys_arg(ARCH_SET_FS_CODE), sys_ptr(thread_block));
#elif defined(__aarch64__)
    __asm__ volatile("msr tpidr_el0, %0" ::"r"(thread_block + THREAD_BLOCK_SIZE));
#endif
    main();
    __builtin_unreachable(); // main ends through plat_exit
}

// The kernel starts the process here, the stack pointer on argc.
#if defined(__x86_64__)
asm(".pushsection .text._start,\"ax\",@progbits\n"
    ".globl _start\n"
    ".type _start,@function\n"
    "_start:\n"
    "\txor %ebp, %ebp\n"
    "\tmov %rsp, %rdi\n"
    "\tand $-16, %rsp\n"
    "\tcall sfx_start_c\n"
    ".size _start, .-_start\n"
    ".popsection");
#elif defined(__aarch64__)
asm(".pushsection .text._start,\"ax\",@progbits\n"
    ".globl _start\n"
    ".type _start,%function\n"
    ".p2align 2\n"
    "_start:\n"
    "\tmov x29, #0\n"
    "\tmov x30, #0\n"
    "\tmov x0, sp\n"
    "\tand sp, x0, #-16\n"
    "\tb sfx_start_c\n"
    ".size _start, .-_start\n"
    ".popsection");
#else
#error "the own start-up serves x86-64 and aarch64; other targets link the C library's"
#endif
