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
// Steps the meter may draw for one member: two per cell.
constexpr int METER_STEPS_MAX = 2 * PROGRESS_CELLS;

// A decoder run as the decoder targets make it: every input alone, writes
// capped at disk_room, the run allowed to end at a full disk.
inline decode_options fuzz_decode_options(uint16_t buf_size, int64_t disk_room)
{
    decode_options o;
    o.buf_size = buf_size;
    o.fresh = true;
    o.disk_room = disk_room;
    o.may_end = true;
    return o;
}

inline bool ends_with(const std::string &s, const char *tail)
{
    size_t n = strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// What must hold after every decoder run: no file left open; the run
// ended only at a full disk, saying so last; otherwise the CRC returned is
// that of what reached the file. True when it ended at the full disk.
inline bool check_decoder_end(const decode_result &r)
{
    FUZZ_CHECK(r.open_handles == 0, r.open_handles);
    FUZZ_CHECK(r.status == -1 || r.status == 1, r.status);
    const bool disk_full = r.status == 1;
    if (disk_full)
        FUZZ_CHECK(ends_with(r.console, DISK_FULL));
    else
        FUZZ_CHECK(r.crc == crc_of(r.out), r.crc, crc_of(r.out));
    return disk_full;
}

// The meter of a member that was not cut short: back where it began, and
// no more steps than it has.
inline void check_meter(const std::string &console)
{
    const meter_reading m = read_meter(console);
    FUZZ_CHECK(m.cursor == 0, m.cursor);
    FUZZ_CHECK(m.steps <= METER_STEPS_MAX, m.steps);
}

} // namespace fuzz
