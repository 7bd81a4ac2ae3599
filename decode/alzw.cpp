// The method 10 decoder: one loop over symbols, each read by the current
// mode's syntax, expanded through the run-length stage, counted in the mode
// window, and followed by one dictionary entry.
//
// The expanded strings go to the run-length stage through its staging
// buffer where the layout has one (decode/rle.h, decode/layout.h).
//
// Working storage of one call, on the stack: the dictionary and its working
// tables (alzw_tables, 40 KB) and, in the fast layout, the staging buffer
// (16 KB).
#include "decode/alzw.h"

#include <string.h>

#include "decode/crc16.h"
#include "decode/decoders.h"
#include "decode/layout.h"
#include "decode/progress.h"
#include "decode/rle.h"

static_assert(DECODE_STAGING_SIZE == 0 || DECODE_STAGING_SIZE >= 2 * (ALZW_SLOTS + 1 + ALZW_COPY_STEP),
              "the longest string twice over fits the staging buffer");

uint16_t alzw_decode(uint32_t packed_size)
{
    // Working storage of this call, on the stack. The dictionary is not
    // cleared: no slot above top_slot is ever read, and every slot up to it
    // has been written.
    alzw_tables t;
    rle_staging staging_room;
    uint8_t *const staging = staging_room.start();
    uint8_t *dst = staging;
    // The header's size is taken as signed: a size of 2^31 or more counts as
    // negative and stops decoding after the first symbol. packed_left is 64
    // bits so that lowering it past such a size never wraps.
    const int32_t size = static_cast<int32_t>(packed_size);

    memset(t.window, 0, sizeof t.window);
    emit_start();
    packed_left = size;
    progress_start(size);

    alzw_model m = ALZW_MODEL_START;
    rle_marker = false;

    // The first symbol is always a flagged literal, and its flag is never
    // looked at: the lowest bit of the first byte is simply dropped. It is
    // read whatever the packed size says, so a member of size 0 or 1 reads
    // past its end. A file that ends before the first byte gives all ones,
    // the end code, and then nothing is written.
    packed_left -= 2;
    const int first = bs_getc(&arc_in);
    if (first >= 0) {
        const int second = bs_getc(&arc_in);
        alzw_bits br = {ALZW_BYTE_BITS - ALZW_FLAG_BITS, second < 0, 0, 0};
        alzw_take(&br);
        const auto byte = static_cast<uint8_t>(first >> ALZW_FLAG_BITS
                                               | static_cast<unsigned>(second) << (ALZW_BYTE_BITS - ALZW_FLAG_BITS));
        dst = rle_staging_byte(dst, byte);
        int16_t prev = static_cast<int16_t>(~byte);

        // Bounds, once for the whole loop (alzw_learn checks its own):
        //  - every slot 1..top_slot is defined;
        //  - an expansion indexes the columns only with 0 < s <= top_slot, and
        //    pushes at most ALZW_SLOTS suffixes, so the stack never overflows;
        //  - the staging buffer has room for the longest string and a move past it.
        // The loop ends when the end code is read, when the last packed byte
        // has been fetched before a symbol begins, when the file has ended
        // before one begins, or at a damaged expansion. Past the end of the
        // file the symbol in progress is finished with one bits, and that is
        // all: no symbol is decoded wholly from bits the file does not hold,
        // or a header claiming 2 GiB would decode them all.
        while (br.packed_left > 0) {
            const int16_t cur = alzw_read(&br, m.flagged, m.width);
            // Where each byte goes through the run-length stage at once, a
            // write-out (and a "Disk full" stop) may come at any byte: the
            // stream and packed_left are then kept up to date throughout.
            if constexpr (DECODE_STAGING_SIZE == 0)
                alzw_give(&br);
            if (cur == ALZW_END)
                break;

            uint8_t first_byte;
            if (rle_staging_full(staging, dst, ALZW_SLOTS + 1 + ALZW_COPY_STEP)) {
                alzw_give(&br);
                dst = rle_drain(staging, dst);
            }
            SFX_ASSERT(DECODE_STAGING_SIZE == 0
                       || staging + DECODE_STAGING_SIZE - dst
                              >= static_cast<ptrdiff_t>(ALZW_SLOTS + 1 + ALZW_COPY_STEP));
            if (cur > static_cast<int16_t>(m.top_slot)) {
                // A slot not defined yet is no error: it stands for the single
                // byte 0xFF, and the entry after it is made as usual.
                first_byte = ALZW_UNDEFINED_BYTE;
                dst = rle_staging_byte(dst, first_byte);
            } else {
                // Collect the whole string before writing any of it: a damaged
                // chain ends decoding with nothing of this symbol written and no
                // entry made, and the CRC verdict reports it.
                uint64_t head;
                int sp = alzw_collect(&t, cur, m.top_slot, &first_byte, &head);
                if (sp == ALZW_DAMAGED)
                    break;
                SFX_ASSERT(sp >= 0 && sp <= ALZW_SLOTS);
                // The suffixes stand at the top of the stack in order; the
                // root goes just below them. A string of up to eight bytes
                // is stored whole from its head; a longer one is copied
                // eight bytes a step (the staging buffer has room for the excess).
                const uint8_t *string = t.stack + (ALZW_SLOTS - sp);
                const int n = sp + 1;
                if constexpr (DECODE_STAGING_SIZE == 0) {
                    t.stack[ALZW_SLOTS - sp] = first_byte;
                    rle_expand_span(string, string + n);
                } else if (n <= static_cast<int>(ALZW_COPY_STEP)) {
                    alzw_store8(dst, head);
                    dst += n;
                } else {
                    t.stack[ALZW_SLOTS - sp] = first_byte;
                    for (int i = 0; i < n; i += ALZW_COPY_STEP) {
                        // Kept a loop of eight-byte moves: taken for one block
                        // copy, it became a string instruction, slow to start
                        // for the few bytes most strings have.
                        __asm__("" : "+r"(i));
                        memcpy(dst + i, string + i, ALZW_COPY_STEP);
                    }
                    dst += n;
                }
            }

            const uint16_t new_slot = alzw_learn(&m, t.window, t.age, cur > 0);
            // The entry is the previous symbol's string extended by this
            // symbol's first byte, so the decoder learns it one symbol late.
            t.prefix[new_slot] = prev;
            t.suffix[new_slot] = first_byte;
            t.age[new_slot] = ALZW_AGE_NEW;
            prev = cur;

            // A step of the meter shows only what the output has been given.
            if (br.packed_left <= progress_mark) {
                alzw_give(&br);
                dst = rle_drain(staging, dst);
                progress_show_step();
            }
        }
        alzw_give(&br);
    }
    rle_drain(staging, dst);
    progress_finish();
    return emit_finish();
}
