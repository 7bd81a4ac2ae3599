#include <string.h>

#include "decode/crc16.h"
#include "decode/decoders.h"

uint16_t running_crc;

// Built on first use rather than stored in the program: 4 KB less to load,
// for a few microseconds once.
static crc16_slices_t crc_slice_tables;
static bool crc_slices_built;

uint16_t crc16_block(uint16_t crc, const uint8_t *p, size_t n)
{
    if (!crc_slices_built) {
        for (unsigned i = 0; i < 256; i++) {
            uint16_t c = crc16_table.v[i];
            for (unsigned j = 0; j < CRC_SLICES; j++) {
                crc_slice_tables.v[j][i] = c;
                c = static_cast<uint16_t>((c >> 8) ^ crc16_table.v[c & 0xFF]);
            }
        }
        crc_slices_built = true;
    }
    const auto &t = crc_slice_tables.v;
    for (; n >= CRC_SLICES; n -= CRC_SLICES, p += CRC_SLICES) {
        // The 16-bit CRC overlaps only the first two bytes; the other six
        // enter through their own tables.
        unsigned x = crc ^ (p[0] | (p[1] << 8));
        crc = static_cast<uint16_t>(t[7][x & 0xFF] ^ t[6][x >> 8] ^ t[5][p[2]] ^ t[4][p[3]]
                                    ^ t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]]);
    }
    while (n-- > 0)
        crc = crc16_update(crc, *p++);
    return crc;
}

uint16_t stored_copy(uint32_t count)
{
    running_crc = 0;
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
        running_crc = crc16_block(running_crc, src, n);
        memcpy(dst, src, n);
        bs_in_take(&arc_in, static_cast<uint16_t>(n));
        bs_out_put(&out_file, static_cast<uint16_t>(n));
        count -= n;
    }
    return running_crc;
}
