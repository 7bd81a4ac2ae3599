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

static_assert(DECODE_STAGE_SIZE == 0 || DECODE_STAGE_SIZE >= 2 * (ALZW_SLOTS + 1 + ALZW_COPY_STEP),
              "the longest string twice over fits the stage");

uint16_t alzw_decode(uint32_t packed_size)
{
    // Working storage of this call, on the stack. The dictionary is not
    // cleared: no slot above top_slot is ever read, and every slot up to it
    // has been written.
    alzw_tables t;
    rle_stage stage_room;
    uint8_t *const stage = stage_room.start();
    uint8_t *dst = stage;
    // The header's size is taken as signed: a size of 2^31 or more counts as
    // negative and stops decoding after the first symbol. packed_left is 64
    // bits so that lowering it past such a size never wraps.
    const int32_t size = static_cast<int32_t>(packed_size);

    memset(t.window, 0, sizeof t.window);
    uint16_t hit_pos = 0;
    int16_t hit_count = 0;
    emit_start();
    packed_left = size;
    progress_start(size);

    uint8_t width = ALZW_START_WIDTH;
    bool flagged = ALZW_START_FLAGGED;
    uint16_t limit = alzw_limit_for(width, flagged);
    uint16_t top_slot = 0;
    uint16_t recycle_pos = ALZW_RECYCLE_START;

    // The first symbol is always a flagged literal, and its flag is never
    // looked at: the lowest bit of the first byte is simply dropped. It is
    // read whatever the packed size says, so a member of size 0 or 1 reads
    // past its end.
    alzw_bits br;
    packed_left--;
    br.buf = static_cast<int16_t>(bs_getc(&arc_in) >> ALZW_FLAG_BITS);
    br.count = ALZW_BYTE_BITS - ALZW_FLAG_BITS;
    rle_marker = false;
    const uint16_t first_bits = alzw_getbits(&br, ALZW_LITERAL_BITS);
    int16_t cur = static_cast<int16_t>(~first_bits);
    // Only a file that ended before the first byte gives all ones here, and
    // then nothing is written.
    if (cur != ALZW_END)
        dst = rle_stage_byte(dst, static_cast<uint8_t>(first_bits));
    int16_t prev = cur;

    // Bounds, once for the whole loop:
    //  - top_slot <= ALZW_SLOTS, and every slot 1..top_slot is defined;
    //  - an expansion indexes the columns only with 0 < s <= top_slot, and
    //    pushes at most ALZW_SLOTS suffixes, so the stack never overflows;
    //  - alzw_recycle is called only when full, and stays within 1..ALZW_SLOTS;
    //  - hit_pos < ALZW_WINDOW; width never passes 13, because at width 13
    //    the limit (8192 flagged, 7936 unflagged) is above every slot.
    // The loop ends when the end code is read, when the last packed byte has
    // been fetched before a symbol begins, when the file has ended before
    // one begins, or at a damaged expansion.
    while (cur != ALZW_END && packed_left > 0) {
        // Past the end of the file the symbol in progress is finished with
        // one bits, and that is all: no symbol is decoded wholly from bits
        // the file does not hold (the bits left are all ones only then), or
        // a header claiming 2 GiB would decode them all.
        if (br.count == 0)
            alzw_refill(&br); // the next byte, as alzw_getbits(&br, 0) would take it
        if (br.buf < 0)
            break;
        // Flagged: a flag, then a code or an 8-bit literal. Unflagged: one
        // subtraction covers all three cases; below 256 it gives the
        // complement of 255 - x, at 256 the end, above it the slot.
        uint16_t v;
        bool literal;
        if (!alzw_symbol_fast(&br, flagged, width, &v, &literal)) {
            uint8_t n = width;
            literal = false;
            if (flagged && alzw_getbits(&br, ALZW_FLAG_BITS) == 0) {
                n = ALZW_LITERAL_BITS;
                literal = true;
            }
            v = alzw_getbits(&br, n);
        }
        cur = static_cast<int16_t>(literal ? ~v : flagged ? v : v - ALZW_UNFLAGGED_BASE);
        if (cur == ALZW_END)
            break;

        const uint8_t hit = cur > 0;
        hit_count = static_cast<int16_t>(hit_count - t.window[hit_pos] + hit);
        t.window[hit_pos] = hit;
        if (++hit_pos == ALZW_WINDOW)
            hit_pos = 0;

        uint8_t first_byte;
        dst = rle_stage_reserve(stage, dst, ALZW_SLOTS + 1 + ALZW_COPY_STEP);
        if (cur > static_cast<int16_t>(top_slot)) {
            // A slot not defined yet is no error: it stands for the single
            // byte 0xFF, and the entry after it is made as usual.
            first_byte = ALZW_UNDEFINED_BYTE;
            dst = rle_stage_byte(dst, first_byte);
        } else {
            // Collect the whole string before writing any of it: a damaged
            // chain ends decoding with nothing of this symbol written and no
            // entry made, and the CRC verdict reports it.
            int sp = alzw_collect(&t, cur, top_slot, &first_byte);
            if (sp == ALZW_DAMAGED)
                break;
            // The suffixes stand at the top of the stack in order; the
            // root goes just below them and the string is copied eight
            // bytes a step (the stage has room for the excess).
            const uint8_t *string = t.stack + (ALZW_SLOTS - sp);
            t.stack[ALZW_SLOTS - sp] = first_byte;
            const int n = sp + 1;
            if constexpr (DECODE_STAGE_SIZE == 0) {
                rle_expand_span(string, string + n);
            } else {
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

        const bool want_flagged = hit_count < ALZW_FLIP;
        if (want_flagged != flagged) {
            // The width stays; only the limit moves with the code space.
            flagged = want_flagged;
            limit = alzw_limit_for(width, flagged);
        }

        uint16_t new_slot;
        if (top_slot < ALZW_SLOTS) {
            new_slot = ++top_slot;
            if (new_slot >= limit) {
                width++;
                limit = alzw_limit_for(width, flagged);
            }
        } else {
            new_slot = alzw_recycle(&recycle_pos, t.age);
        }
        // The entry is the previous symbol's string extended by this
        // symbol's first byte, so the decoder learns it one symbol late.
        t.prefix[new_slot] = prev;
        t.suffix[new_slot] = first_byte;
        t.age[new_slot] = ALZW_AGE_NEW;
        prev = cur;

        // A step of the meter shows only what the output has been given.
        if (packed_left <= progress_mark) {
            dst = rle_drain(stage, dst);
            progress_show_step();
        }
    }
    rle_drain(stage, dst);
    progress_finish();
    return emit_finish();
}
