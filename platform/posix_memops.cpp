// Block copy and fill for a stub whose toolchain file asks for them
// (SFX_STUB_OWN_MEMOPS), linked in place of the C library's. musl's routines
// for aarch64 are tuned for long blocks and take about 650 bytes of every
// stub; these take a fraction of that. The stub's blocks are its buffers and
// strings, and these move sixteen bytes a step, a pair of loads and a pair
// of stores.
//
// Built without link-time optimisation and with no loop turned into a call
// of a library routine (cmake/posix_stub.cmake): either could make them call
// themselves.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

constexpr size_t MEMOPS_STEP = 16;
constexpr uint64_t MEMOPS_EVERY_BYTE = 0x0101010101010101ull;

extern "C" void *memcpy(void *__restrict dest, const void *__restrict src, size_t n)
{
    unsigned char *d = static_cast<unsigned char *>(dest);
    const unsigned char *s = static_cast<const unsigned char *>(src);
    for (; n >= MEMOPS_STEP; n -= MEMOPS_STEP, d += MEMOPS_STEP, s += MEMOPS_STEP) {
        uint64_t a, b;
        __builtin_memcpy(&a, s, 8);
        __builtin_memcpy(&b, s + 8, 8);
        __builtin_memcpy(d, &a, 8);
        __builtin_memcpy(d + 8, &b, 8);
    }
    while (n-- != 0)
        *d++ = *s++;
    return dest;
}

extern "C" void *memset(void *dest, int c, size_t n)
{
    unsigned char *d = static_cast<unsigned char *>(dest);
    const uint64_t v = MEMOPS_EVERY_BYTE * static_cast<unsigned char>(c);
    for (; n >= MEMOPS_STEP; n -= MEMOPS_STEP, d += MEMOPS_STEP) {
        __builtin_memcpy(d, &v, 8);
        __builtin_memcpy(d + 8, &v, 8);
    }
    while (n-- != 0)
        *d++ = static_cast<unsigned char>(c);
    return dest;
}
