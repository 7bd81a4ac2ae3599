#include <string.h>

#include "decode/crc16.h"
#include "decode/decoders.h"

uint16_t stored_copy(uint32_t count)
{
    emit_start();
    // The count is the full 32-bit packed size; the end of the file stops
    // the copy early and the verdict judges what was written.
    //
    // Bytes move span by span between the two buffers, as far as both the
    // input's buffered bytes and the output's room reach. At a boundary of
    // either, one byte takes the per-byte paths, which refill or write out
    // exactly as a byte-by-byte copy would.
    while (count != 0) {
        uint16_t in_n, out_n;
        const uint8_t *src = bs_in_span(&arc_in, &in_n);
        uint8_t *dst = bs_out_span(&out_file, &out_n);
        uint32_t n = in_n < out_n ? in_n : out_n;
        if (n > count)
            n = count;
        if (n == 0) {
            count--;
            int c = bs_getc(&arc_in);
            if (c == BS_EOF)
                break;
            emit_byte(static_cast<uint8_t>(c));
            continue;
        }
        memcpy(dst, src, n);
        bs_in_take(&arc_in, static_cast<uint16_t>(n));
        bs_out_put(&out_file, static_cast<uint16_t>(n));
        count -= n;
    }
    return emit_finish();
}
