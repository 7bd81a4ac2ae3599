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
// library's exit would only come to the kernel's exit_group.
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
extern void (*const __init_array_start[])(void) __attribute__((weak, visibility("hidden")));
extern void (*const __init_array_end[])(void) __attribute__((weak, visibility("hidden")));

// As crt1.o calls it; the init and fini routines it passes are the empty
// defaults (the link has no crti.o).
int __libc_start_main(int (*main_fn)(int, char **, char **), int argc, char **argv, void (*)(), void (*)(),
                      void (*)())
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
    exit(main_fn(argc, argv, envp));
}

} // extern "C"
