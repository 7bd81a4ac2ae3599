// Buffered stream over a raw platform handle and one caller-supplied buffer.
//
// Both counters address the buffer backwards from `end`: the next byte read
// is read_left bytes before end, the next byte written write_left bytes
// before end. That keeps each fast path to one test, one access and one
// decrement.
//
// Invariants:
//  - Output is pending exactly when write_mark != size; every operation picks
//    its writing or its reading behaviour by that one test.
//  - Pending output: read_left == filled == 0, end == buf + size,
//    write_mark <= write_left <= size, the handle stands at the file position
//    of buf[0], and the logical position is that plus size - write_left.
//  - No pending output: buf[0..filled) are the file bytes just before the
//    handle's position; the logical position is the handle's minus read_left.
//  - The stream owns nothing: buffer and handle belong to the caller.
#pragma once

#include <stdint.h>

#include "common/attributes.h"
#include "common/platform.h"

struct bstream {
    plat_handle handle;  // set by whoever opens the file; bs_init leaves it
    uint16_t read_left;  // buffered bytes not yet read
    uint16_t write_left; // room left for writing; 0 after a refill
    uint8_t *buf;
    uint8_t *end;        // just past the bytes the buffer holds
    uint16_t size;       // capacity, 1 to 65535
    uint16_t filled;     // bytes the last buffer read delivered
    uint16_t write_mark; // lowest write_left since the buffer was emptied
    // A read returned nothing: every further read answers end of file at
    // once, without the platform, until a seek or bs_init. A member cut
    // short then costs one system call, not one per byte it claims.
    bool at_eof;
};

// A stream on no file, as both are before start-up.
constexpr bstream BS_NO_FILE = {PLAT_NO_FILE, 0, 0, nullptr, nullptr, 0, 0, 0, false};

constexpr int BS_EOF = -1;
constexpr int BS_SEEK_SET = 0;
constexpr int BS_SEEK_CUR = 1;
constexpr int BS_SEEK_END = 2;

// The archive being read, and the member file being written.
extern bstream arc_in;
extern bstream out_file;

void bs_init(bstream *s, uint8_t *buffer, uint16_t size);
int bs_fill(bstream *s);
uint16_t bs_read(void *dest, uint16_t count, bstream *s);
int bs_flushput(uint8_t byte, bstream *s);
int bs_flush(bstream *s);
int bs_seek(bstream *s, plat_pos offset, int whence);
[[noreturn]] void disk_error();

SFX_FAST int bs_getc(bstream *s)
{
    if (s->read_left != 0)
        return *(s->end - s->read_left--);
    return bs_fill(s);
}

SFX_FAST void bs_putc(uint8_t byte, bstream *s)
{
    if (s->write_left != 0) {
        if (s->write_left == s->write_mark)
            s->write_mark--;
        *(s->end - s->write_left--) = byte;
    } else {
        bs_flushput(byte, s);
    }
}

// Block access for loops that move many bytes at once. They see the same
// bytes, and leave the platform calls at the same boundaries, as the per-byte
// paths; only the counters are updated once per span instead of once a byte.
// The bytes still to be read in the buffer, and their count.
SFX_FAST const uint8_t *bs_in_span(const bstream *s, uint16_t *n)
{
    *n = s->read_left;
    return s->end - s->read_left;
}

SFX_FAST void bs_in_take(bstream *s, uint16_t n)
{
    SFX_ASSERT(n <= s->read_left);
    s->read_left = static_cast<uint16_t>(s->read_left - n);
}

// n bytes were stored at the write position (s->end - s->write_left);
// write_mark follows as n bs_putc would.
SFX_FAST void bs_out_put(bstream *s, uint16_t n)
{
    SFX_ASSERT(n <= s->write_left);
    s->write_left = static_cast<uint16_t>(s->write_left - n);
    if (s->write_left < s->write_mark)
        s->write_mark = s->write_left;
}

SFX_FAST bool bs_pending(const bstream *s)
{
    return s->write_mark != s->size;
}

// The invariants at the top of this file, and what the fast paths rely on
// besides: a write at write_left != 0 lands inside the buffer, and so does
// a read at read_left != 0. Checked through SFX_ASSERT.
inline bool bs_consistent(const bstream *s)
{
    if (bs_pending(s))
        return s->read_left == 0 && s->filled == 0 && s->end == s->buf + s->size
            && s->write_mark <= s->write_left && s->write_left <= s->size;
    return s->read_left <= s->filled && s->filled <= s->size
        && (s->read_left == 0 || s->end == s->buf + s->filled)
        && (s->write_left == 0 || (s->write_left == s->size && s->read_left == 0 && s->end == s->buf + s->size));
}

inline plat_pos bs_tell(const bstream *s)
{
    plat_pos at = plat_tell(s->handle);
    return bs_pending(s) ? at + (s->size - s->write_left) : at - s->read_left;
}
