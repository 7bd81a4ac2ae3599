// Process entry and the few runtime routines the compiler expects, for the
// Windows stub.
//
// The stub is linked without any C runtime: every self-extracting file
// carries it, and it needs nothing of a runtime but a handful of block
// routines. So this is the process entry (what driver/main.cpp is
// elsewhere), and the routines below are the ones the compiler may emit
// calls to for block copies, fills and comparisons; the linker keeps only
// those it does emit (today strlen, which say's counting loop becomes at
// this target's flags). Everything else the program does goes through
// KERNEL32.
#include <stddef.h>

#include "common/platform.h"

// The program the start hands over to (driver/stub.h), named here as the
// C library's start names main: the platform layer includes nothing above
// it.
[[noreturn]] void stub_run();

extern "C" {

[[noreturn]] void sfx_win32_start()
{
    plat_init();
    stub_run();
}

// rep movsb and rep stosb: short code, and fast on any x86-64 for the
// buffer-sized blocks the stream layer moves.
void *memcpy(void *dest, const void *src, size_t n)
{
    void *d = dest;
    __asm__ volatile("rep movsb" : "+D"(d), "+S"(src), "+c"(n) : : "memory");
    return dest;
}

void *memmove(void *dest, const void *src, size_t n)
{
    if (static_cast<char *>(dest) <= static_cast<const char *>(src)
        || static_cast<char *>(dest) >= static_cast<const char *>(src) + n)
        return memcpy(dest, src, n);
    // Overlapping with the destination above: copy from the top down.
    char *d = static_cast<char *>(dest) + n - 1;
    const char *s = static_cast<const char *>(src) + n - 1;
    __asm__ volatile("std\n\trep movsb\n\tcld" : "+D"(d), "+S"(s), "+c"(n) : : "memory");
    return dest;
}

void *memset(void *dest, int c, size_t n)
{
    void *d = dest;
    __asm__ volatile("rep stosb" : "+D"(d), "+c"(n) : "a"(c) : "memory");
    return dest;
}

int memcmp(const void *a, const void *b, size_t n)
{
    const unsigned char *p = static_cast<const unsigned char *>(a);
    const unsigned char *q = static_cast<const unsigned char *>(b);
    for (size_t i = 0; i < n; i++)
        if (p[i] != q[i])
            return p[i] < q[i] ? -1 : 1;
    return 0;
}

size_t strlen(const char *s)
{
    size_t n = 0;
    while (s[n] != '\0')
        n++;
    return n;
}

} // extern "C"
