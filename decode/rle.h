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
// The stage's state and the CRC stay in registers for the span's length:
// kept in memory they would put a store and a load on every byte's path,
// since each byte stored to the output buffer may alias them.
inline void rle_expand_span(const uint8_t *p, const uint8_t *end)
{
    bool marker = rle_marker;
    uint8_t last = rle_last;
    uint16_t crc = running_crc;
    for (; p != end; p++) {
        const uint8_t byte = *p;
        if (!marker) {
            if (byte == RLE_MARKER) {
                marker = true;
                continue;
            }
            last = byte;
            crc = crc16_update(crc, byte);
            bs_putc(byte, &out_file);
            continue;
        }
        marker = false;
        if (byte == 0) {
            crc = crc16_update(crc, RLE_MARKER);
            bs_putc(RLE_MARKER, &out_file);
            continue;
        }
        for (unsigned n = byte; n > 1; n--) {
            crc = crc16_update(crc, last);
            bs_putc(last, &out_file);
        }
    }
    rle_marker = marker;
    rle_last = last;
    running_crc = crc;
}
