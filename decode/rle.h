// The run-length stage behind the decoders of methods 8 and 10.
//
// 0x90 marks a run: marker, count. Count 0 stands for one literal 0x90;
// count n (1..255) makes the last ordinary byte occur n times in all. A
// marker received while waiting for a count is a count (144). The literal
// 0x90 of a zero count never becomes rle_last.
#pragma once

#include <stdint.h>

#include "decode/crc16.h"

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

// A decoder's stage [stage, dst) through the run-length stage; where the
// next string goes (the stage's start again).
SFX_FAST uint8_t *rle_drain(uint8_t *stage, uint8_t *dst)
{
    rle_expand_span(stage, dst);
    return stage;
}
