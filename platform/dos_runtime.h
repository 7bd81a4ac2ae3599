// The helpers g++ calls in the DOS stub's code that libgcc cannot give
// there (its code is 32-bit, the stub's 16-bit): 64-bit division (the
// meter's step, the seek's arithmetic) and the trailing zero count of a
// 64-bit word (the adaptive LZW's recycling search). Written here once,
// as plain code that any host compiles, so that tests/unit/dos_runtime_test.cpp
// checks them against the host's own; platform/dos_runtime.cpp gives them
// the names the compiler calls.
#pragma once

#include <stdint.h>

// Shift and subtract, one quotient bit a step: nothing per byte calls it.
constexpr uint64_t dos_udivmod64(uint64_t n, uint64_t d, uint64_t *rem)
{
    uint64_t q = 0, r = 0;
    for (int i = 63; i >= 0; i--) {
        r = (r << 1) | ((n >> i) & 1);
        if (r >= d) {
            r -= d;
            q |= uint64_t{1} << i;
        }
    }
    if (rem != nullptr)
        *rem = r;
    return q;
}

constexpr uint64_t dos_magnitude(int64_t v)
{
    return v < 0 ? -static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
}

// Truncated towards zero, the remainder taking the dividend's sign, as C++
// divides.
constexpr int64_t dos_div64(int64_t n, int64_t d)
{
    const uint64_t q = dos_udivmod64(dos_magnitude(n), dos_magnitude(d), nullptr);
    return (n < 0) != (d < 0) ? static_cast<int64_t>(-q) : static_cast<int64_t>(q);
}

constexpr int64_t dos_mod64(int64_t n, int64_t d)
{
    uint64_t r = 0;
    dos_udivmod64(dos_magnitude(n), dos_magnitude(d), &r);
    return n < 0 ? static_cast<int64_t>(-r) : static_cast<int64_t>(r);
}

// x is not 0 (as for __builtin_ctzll).
constexpr int dos_ctz64(uint64_t x)
{
    const uint32_t lo = static_cast<uint32_t>(x);
    return lo != 0 ? __builtin_ctz(lo) : 32 + __builtin_ctz(static_cast<uint32_t>(x >> 32));
}
