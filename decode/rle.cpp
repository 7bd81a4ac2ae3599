/*
 * Expands a span of run-length input straight into the output buffer. Marker flag and last byte
 * are read from globals at entry and stored back at exit, so a run may straddle two spans.
 * emit_sync must get the final write position.
 */
#include "decode/rle.h"

#include <string.h>

bool rle_marker;
uint8_t rle_last;

static constexpr uint64_t EVERY_BYTE = 0x0101010101010101ull;

void rle_expand_span(const uint8_t *p, const uint8_t *end)
{
    bool marker = rle_marker;
    uint8_t last = rle_last;
    uint8_t *dst = emit_pos();
    uint8_t *const lim = out_file.end;
    while (p != end) {
        const uint8_t byte = *p++;
        if (!marker) {
            if (byte == RLE_MARKER) {
                marker = true;
                continue;
            }
            last = byte;
            if (dst == lim) {
                dst = emit_boundary(dst, byte);
                continue;
            }
            *dst++ = byte;
            // Ordinary bytes go on eight at a time, while both sides have
            // room and none of the eight is a marker.
            while (end - p >= 8 && lim - dst >= 8) {
                uint64_t v;
                memcpy(&v, p, 8);
                // A marker byte turns to zero in t, and only a word holding a zero byte gives a
                // nonzero test: 0 - 1 borrows to 0xFF, whose top bit survives ~t.
                const uint64_t t = v ^ (RLE_MARKER * EVERY_BYTE);
                if (((t - EVERY_BYTE) & ~t & (0x80 * EVERY_BYTE)) != 0)
                    break;
                memcpy(dst, &v, 8);
                dst += 8;
                p += 8;
                last = p[-1];
            }
            continue;
        }
        marker = false;
        if (byte == 0) {
            if (dst == lim)
                dst = emit_boundary(dst, RLE_MARKER);
            else
                *dst++ = RLE_MARKER;
            continue;
        }
        // One copy is already out: count 4 adds three, count 1 none.
        unsigned n = byte - 1u;
        while (n != 0) {
            if (dst == lim) {
                // emit_boundary takes this byte itself, so one fewer remains.
                dst = emit_boundary(dst, last);
                n--;
                continue;
            }
            unsigned k = static_cast<unsigned>(lim - dst);
            if (k > n)
                k = n;
            memset(dst, last, k);
            dst += k;
            n -= k;
        }
    }
    rle_marker = marker;
    rle_last = last;
    emit_sync(dst);
}
