// The C library routines the stub's code and g++ call (the block moves),
// and the compiler's helpers of platform/dos_runtime.h under the names it
// calls them by, for the DOS stub, which links no C library and no libgcc.
// Compiled without the compiler's knowledge of these routines, so that it
// does not turn their loops into calls of themselves.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "platform/dos_runtime.h"

extern "C" {

void *memcpy(void *d, const void *s, size_t n)
{
    void *r = d;
    asm volatile("addr32 rep movsb" : "+D"(d), "+S"(s), "+c"(n) : : "memory");
    return r;
}

void *memmove(void *d, const void *s, size_t n)
{
    if (d <= s || static_cast<const uint8_t *>(s) + n <= d)
        return memcpy(d, s, n);
    // Overlapping with the destination above: from the last byte down.
    uint8_t *dd = static_cast<uint8_t *>(d) + n - 1;
    const uint8_t *ss = static_cast<const uint8_t *>(s) + n - 1;
    asm volatile("std\n\taddr32 rep movsb\n\tcld" : "+D"(dd), "+S"(ss), "+c"(n) : : "memory");
    return d;
}

void *memset(void *d, int c, size_t n)
{
    void *r = d;
    asm volatile("addr32 rep stosb" : "+D"(d), "+c"(n) : "a"(c) : "memory");
    return r;
}

int memcmp(const void *a, const void *b, size_t n)
{
    const uint8_t *p = static_cast<const uint8_t *>(a), *q = static_cast<const uint8_t *>(b);
    for (; n != 0; n--, p++, q++)
        if (*p != *q)
            return *p - *q;
    return 0;
}

uint64_t __udivdi3(uint64_t n, uint64_t d)
{
    return dos_udivmod64(n, d, nullptr);
}

uint64_t __umoddi3(uint64_t n, uint64_t d)
{
    uint64_t r = 0;
    dos_udivmod64(n, d, &r);
    return r;
}

int64_t __divdi3(int64_t n, int64_t d)
{
    return dos_div64(n, d);
}

int64_t __moddi3(int64_t n, int64_t d)
{
    return dos_mod64(n, d);
}

int __ctzdi2(uint64_t x)
{
    return dos_ctz64(x);
}

} // extern "C"
