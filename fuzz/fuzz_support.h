// Shared pieces of the fuzz targets: taking parameters off the front of an
// input and checking invariants. Running a decoder over in-memory files and
// resetting what the stub keeps program-wide are the tests' own
// (tests/support/decoder_run.h).
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "decode/lzw.h"
#include "decode/progress.h"
#include "decode/rle.h"
#include "stream/bstream.h"
#include "tests/support/decoder_run.h"
#include "tests/support/fake_platform.h"

namespace fuzz {

using bytes = std::vector<uint8_t>;

// A failed invariant: say which, and abort so that libFuzzer keeps the input.
[[noreturn]] inline void fail(const char *what, long long a = 0, long long b = 0)
{
    fprintf(stderr, "fuzz invariant broken: %s (%lld, %lld)\n", what, a, b);
    abort();
}

#define FUZZ_CHECK(cond, ...)                                                                      \
    do {                                                                                           \
        if (!(cond))                                                                               \
            ::fuzz::fail(#cond, ##__VA_ARGS__);                                                    \
    } while (0)

// Parameters come off the front of the input; what is left is the payload.
// An input too short for a parameter gives 0 for it.
struct reader {
    const uint8_t *p;
    size_t n;

    uint8_t byte()
    {
        if (n == 0)
            return 0;
        n--;
        return *p++;
    }
    uint32_t u32()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; i++)
            v |= static_cast<uint32_t>(byte()) << (8 * i);
        return v;
    }
    bytes rest() const { return bytes(p, p + n); }
};

// Buffer sizes that put the stream's boundaries everywhere: one byte, less
// than a code chunk, around one, and the sizes a run really has.
inline uint16_t pick_buf_size(uint8_t sel)
{
    static const uint16_t SIZES[] = {1, 2, 3, 7, 12, 13, 14, 64, 511, 4096, 65000, 29, 25, 9, 10, 100};
    return SIZES[sel % (sizeof SIZES / sizeof SIZES[0])];
}

constexpr const char *DISK_FULL = "Disk full or disk error\n";

inline bool ends_with(const std::string &s, const char *tail)
{
    size_t n = strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

} // namespace fuzz
