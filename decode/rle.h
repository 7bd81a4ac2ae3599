// The run-length stage behind the decoders of methods 8 and 10.
//
// 0x90 marks a run: marker, count. Count 0 stands for one literal 0x90;
// count n (1..255) makes the last ordinary byte occur n times in all. A
// marker received while waiting for a count is a count (144). The literal
// 0x90 of a zero count never becomes rle_last.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "decode/crc16.h"
#include "decode/layout.h"

constexpr uint8_t RLE_MARKER = 0x90;

// Set while the stage has seen a marker and waits for its count; cleared by
// each feeding decoder when it starts on a member.
extern bool rle_marker;
// The last ordinary byte: 0 at program start, never reset, carried from one
// member that went through the stage to the next.
extern uint8_t rle_last;

inline void rle_expand(uint8_t byte)
{
    if (!rle_marker) {
        if (byte == RLE_MARKER) {
            rle_marker = true;
            return;
        }
        rle_last = byte;
        emit_byte(byte);
        return;
    }
    rle_marker = false;
    if (byte == 0) {
        emit_byte(RLE_MARKER);
        return;
    }
    for (unsigned n = byte; n > 1; n--)
        emit_byte(rle_last);
}

// rle_expand over the bytes [p, end), as that many single calls would do it.
// The stage's state and the write position stay in registers for the
// span's length; ordinary bytes cross eight at a time and runs are stored
// as blocks.
void rle_expand_span(const uint8_t *p, const uint8_t *end);

// The staging buffer of methods 8 and 10 (decode/layout.h): their decoders
// collect strings in it and send it through the run-length stage when it is
// full, before every step of the meter and at the end, so that every
// write-out of the output, and a "Disk full" stop, comes between the same
// meter steps as when each string went through at once. Where the layout
// has no staging buffer, each string does go through at once, and dst means
// nothing. The decoders write through the calls below alone, the same in
// either layout.
template <unsigned size> struct rle_staging_room {
    uint8_t bytes[size];
    uint8_t *start() { return bytes; }
};
template <> struct rle_staging_room<0> {
    // No room: its start only tells a decoder that feeds the run-length
    // stage (non-null) from one that writes the output itself.
    uint8_t *start()
    {
        static uint8_t none;
        return &none;
    }
};
using rle_staging = rle_staging_room<DECODE_STAGING_SIZE>;

// The staging buffer's bytes [staging, dst) through the run-length stage;
// where the next string goes (the buffer's start again).
SFX_FAST uint8_t *rle_drain(uint8_t *staging, uint8_t *dst)
{
    if constexpr (DECODE_STAGING_SIZE == 0)
        return dst;
    rle_expand_span(staging, dst);
    return staging;
}

// Whether fewer than `room` bytes are left behind dst: then the staging
// buffer is drained before more goes in.
SFX_FAST bool rle_staging_full(const uint8_t *staging, const uint8_t *dst, size_t room)
{
    if constexpr (DECODE_STAGING_SIZE != 0)
        return static_cast<size_t>(staging + DECODE_STAGING_SIZE - dst) < room;
    return false;
}

// Drained first unless `room` bytes are left behind dst.
SFX_FAST uint8_t *rle_staging_reserve(uint8_t *staging, uint8_t *dst, size_t room)
{
    if (rle_staging_full(staging, dst, room))
        return rle_drain(staging, dst);
    return dst;
}

// One byte into a staging buffer with room for it.
SFX_FAST uint8_t *rle_staging_byte(uint8_t *dst, uint8_t byte)
{
    if constexpr (DECODE_STAGING_SIZE == 0) {
        rle_expand(byte);
        return dst;
    }
    *dst = byte;
    return dst + 1;
}

// n bytes at p, drained first where they do not fit.
SFX_FAST uint8_t *rle_staging_put(uint8_t *staging, uint8_t *dst, const uint8_t *p, size_t n)
{
    if constexpr (DECODE_STAGING_SIZE == 0) {
        rle_expand_span(p, p + n);
        return dst;
    }
    dst = rle_staging_reserve(staging, dst, n);
    memcpy(dst, p, n);
    return dst + n;
}
