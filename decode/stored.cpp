#include "decode/crc16.h"
#include "decode/decoders.h"

uint16_t stored_copy(uint32_t count)
{
    emit_start();
    // The count is the full 32-bit packed size; the end of the file stops
    // the copy early and the verdict judges what was written.
    //
    // Bytes move span by span from the input's buffered bytes into the
    // output, which writes out each buffer as it fills. Where the input's
    // buffer is spent, one byte takes the per-byte path, which refills it
    // exactly as a byte-by-byte copy would.
    uint8_t *dst = emit_pos();
    while (count != 0) {
        uint16_t in_n;
        const uint8_t *src = bs_in_span(&arc_in, &in_n);
        if (in_n == 0) {
            count--;
            int c = bs_getc(&arc_in);
            if (c == BS_EOF)
                break;
            const uint8_t byte = static_cast<uint8_t>(c);
            dst = emit_put(dst, &byte, 1);
            continue;
        }
        const uint32_t n = in_n < count ? in_n : count;
        dst = emit_put(dst, src, n);
        bs_in_take(&arc_in, static_cast<uint16_t>(n));
        count -= n;
    }
    emit_sync(dst);
    return emit_finish();
}
