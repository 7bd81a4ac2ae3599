// Process start for the static Linux stubs, in place of the C library's.
//
// musl's start-up prepares what a C library user may need: thread-local
// storage and the thread pointer, the stack protector's canary, the
// dynamic system-call page, program name and auxiliary vector. The stub
// needs three of those things: the environment (the time zone), whether it
// runs with raised privileges (AT_SECURE, which turns the time zone from
// the environment off) and an errno, which the C library keeps in
// thread-local storage. They are set up here, and the library's start-up,
// about 1.3 KB of every self-extracting file, is never linked. Nothing the
// stub links reads the thread pointer.
//
// crt1.o's _start calls __libc_start_main; defining it here keeps the
// library's member of that name (and all it pulls in) out of the link.
#include <elf.h>
#include <stdlib.h>

#include "platform/posix_sys.h"

extern "C" {

extern char **__environ;

namespace {
int errno_value;
long secure;
} // namespace

int *__errno_location(void)
{
    return &errno_value;
}

// The name the library's own members call it by.
int *___errno_location(void) __attribute__((alias("__errno_location")));

// Nothing is registered to run at exit and there are no fini arrays: the
// library's exit would only come to the kernel's exit_group. On i386 it
// would also enter the kernel through a word behind the thread pointer,
// which only the library's start-up sets.
void exit(int status)
{
    for (;;)
        sys_call(sys_arg(SYS_exit_group), sys_arg(status));
}

int issetugid(void)
{
    return secure != 0;
}

// The constructors of static objects, as the linker collects them (none
// today; run all the same, so that one added later is not silently skipped).
// The linker defines both in every link of the stub. On aarch64 a weak
// reference would be read from a table of addresses that the stub would
// otherwise carry only for it.
#if defined(__aarch64__)
#define SFX_INIT_ARRAY_REF __attribute__((visibility("hidden")))
#else
#define SFX_INIT_ARRAY_REF __attribute__((weak, visibility("hidden")))
#endif
extern void (*const __init_array_start[])(void) SFX_INIT_ARRAY_REF;
extern void (*const __init_array_end[])(void) SFX_INIT_ARRAY_REF;

namespace {
// What the stub needs of the process's start, for either entry; returns
// the environment vector.
[[gnu::always_inline]] inline char **start_process(int argc, char **argv)
{
    char **envp = argv + argc + 1;
    __environ = envp;
    char **e = envp;
    while (*e != nullptr)
        e++;
    for (unsigned long *a = reinterpret_cast<unsigned long *>(e + 1); a[0] != AT_NULL; a += 2)
        if (a[0] == AT_SECURE)
            secure = static_cast<long>(a[1]);
    for (void (*const *f)(void) = __init_array_start; f < __init_array_end; f++)
        (*f)();
    return envp;
}
} // namespace

#if !defined(__aarch64__)
// As crt1.o calls it; the init and fini routines it passes are the empty
// defaults (the link has no crti.o).
int __libc_start_main(int (*main_fn)(int, char **, char **), int argc, char **argv, void (*)(), void (*)(),
                      void (*)())
{
    char **envp = start_process(argc, argv);
    exit(main_fn(argc, argv, envp));
}
#else
// crt1.o, still in the link, names it; its entry is never taken, and the
// link drops both. Defined so that the library's is never linked.
int __libc_start_main(int (*)(int, char **, char **), int, char **, void (*)(), void (*)(), void (*)())
{
    __builtin_trap();
}

// The process entry of its own (the link names it, cmake/toolchains/
// linux-aarch64.cmake): crt1.o's reaches main and the init and fini routines
// through a table of addresses that the stub would otherwise carry, with
// the header that table needs. The kernel leaves argc at the stack pointer,
// the argument and environment vectors above it, and the stack aligned to
// 16 bytes as calls need it.
int main();

[[noreturn, gnu::used]] void sfx_start_c(long *sp)
{
    start_process(static_cast<int>(sp[0]), reinterpret_cast<char **>(sp + 1));
    exit(main());
}

asm(".text\n"
    ".global sfx_start\n"
    ".type sfx_start, %function\n"
    "sfx_start:\n"
    "    mov x0, sp\n"
    "    b sfx_start_c\n"
    ".size sfx_start, .-sfx_start\n");
#endif

} // extern "C"
