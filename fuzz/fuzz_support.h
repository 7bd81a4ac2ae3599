// Shared pieces of the fuzz targets: taking parameters off the front of an
// input, resetting what the stub keeps program-wide, and running a decoder
// over in-memory files.
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "decode/crc16.h"
#include "decode/lzw.h"
#include "decode/progress.h"
#include "decode/rle.h"
#include "stream/bstream.h"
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

// Everything the stub keeps between members and between runs goes back to
// how a fresh process has it, so that no input depends on the one before.
inline void reset_program_state()
{
    fake_reset();
    rle_last = 0;
    rle_marker = false;
    memset(code_chunk, 0, sizeof code_chunk);
    chunk_bit = 0;
    chunk_limit = 0;
    running_crc = 0;
    packed_left = 0;
    arc_in = bstream{};
    out_file = bstream{};
    arc_in.handle = PLAT_NO_FILE;
    out_file.handle = PLAT_NO_FILE;
}

inline uint16_t crc_of(const uint8_t *p, size_t n)
{
    uint16_t c = 0;
    for (size_t i = 0; i < n; i++)
        c = crc16_update(c, p[i]);
    return c;
}

inline uint16_t crc_of(const bytes &v) { return crc_of(v.data(), v.size()); }

// One decoder call over `packed` as the member's file, written into a fresh
// fake file. disk_room caps what the writes may add, so that a stream that
// expands without end stops at "Disk full" instead of filling memory.
struct decode_run {
    int status = -1;      // -1: the decoder returned; else the run ended
    uint16_t crc = 0;
    int64_t taken = 0;    // packed size less packed_left afterwards
    int64_t in_pos = 0;   // how far arc_in was read
    bytes out;
    std::string console;
};

constexpr const char *IN_NAME = "PACKED.IN";
constexpr const char *OUT_NAME = "UNPACKED.OUT";

template <typename F>
decode_run run_decoder(const bytes &packed, uint16_t buf_size, int64_t disk_room, int64_t packed_size,
                       F decode)
{
    static bytes in_buf, out_buf;
    in_buf.assign(buf_size, 0);
    out_buf.assign(buf_size, 0);
    reset_program_state();
    fake.files[IN_NAME].data = packed;
    arc_in.handle = fake_open(IN_NAME);
    bs_init(&arc_in, in_buf.data(), buf_size);
    out_file.handle = plat_create(OUT_NAME, arc_in.handle);
    bs_init(&out_file, out_buf.data(), buf_size);
    fake.disk_room = disk_room;

    decode_run r;
    r.status = fake_run([&] {
        r.crc = decode();
        r.taken = packed_size - packed_left;
        r.in_pos = bs_tell(&arc_in);
        bs_flush(&out_file);
    });
    if (r.status != -1)
        r.taken = packed_size - packed_left;
    r.out = fake.files[OUT_NAME].data;
    r.console = fake.console;
    plat_close(out_file.handle);
    plat_close(arc_in.handle);
    FUZZ_CHECK(fake.open_handles == 0, fake.open_handles);
    return r;
}

constexpr const char *DISK_FULL = "Disk full or disk error\n";

inline bool ends_with(const std::string &s, const char *tail)
{
    size_t n = strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

} // namespace fuzz
