// The LZW decoder of methods 8 and 9.
//
// One call decodes one member. The string table is built afresh for every
// member: codes 0-255 are the literal bytes, 256 is the clear code, and each
// code from 257 on is an earlier code's string plus one byte.
//
// Each entry keeps two descriptions of its string. The link to its prefix
// and its last byte (prefix, suffix) describe it as the code stream made it;
// a string is read from them by walking the links back to a literal, pushing
// each suffix on decode_stack, and is then written out in order. That walk
// is checked at every step and is what defines the decoder's behaviour.
// Besides, in the fast layout (decode/layout.h), an entry whose prefix was
// itself a defined, sound entry when it was made is sound: it also keeps its
// length, its last (length - 1) % 8 + 1 bytes in one 8-byte tail, and the
// entry whose string is all the bytes before that tail (whose length is a
// multiple of 8). A sound string is then written straight into the output
// buffer from its end backwards, eight bytes a step. Its string cannot
// change until a clear, after which only codes below next_code are used,
// and those were made after the clear; so both descriptions give the same
// bytes. Slot 256 is never sound (a clear code names no string). Everything
// else (an entry made from an undefined prefix, damaged data, a string that
// does not fit the room left) takes the checked walk.
//
// Method 9's bytes go straight into out_file's buffer. Method 8's go to the
// run-length stage, through its staging buffer where the layout has one
// (decode/rle.h).
//
// Invariants of the loops (SFX_ASSERT checks them in the sanitizer and fuzz
// builds):
//  - Every code read is below 2^13 = LZW_TABLE_SIZE, and table_end is at
//    most LZW_TABLE_SIZE.
//  - next_code is 257 at the member's start and 256 after a clear, and grows
//    up to table_end, never past it: 256 <= next_code <= max(table_end, 257).
//    A width byte of 8 or less leaves table_end at 256 or below, and
//    next_code where it starts.
//  - The entries defined are exactly those in [defined_from, next_code):
//    from 257 since the member's start, from 256 since the last clear. Only
//    they are ever read; everything else in the tables is left over from
//    before (an earlier clear, or the stack frame) and means nothing.
//  - The stack pointer never leaves decode_stack.
// Damaged data is caught before it could break the last two: a code whose
// string would pass through an entry outside the defined range or need more
// than LZW_STACK_SIZE bytes ends the member at once, with nothing of that
// string written. Decoding never reports an error; the CRC verdict judges
// what was written.
//
// Working storage of one call, on the stack, as the layout of
// decode/layout.h has it: the table (8192 entries), decode_stack (8 KB) and
// the staging buffer of method 8. In the fast layout that is 128 + 8 + 16 KB,
// about 156 KB of stack in all, well within the 8 MiB a Linux process is
// given and the 2 MiB the Windows stub reserves; in the compact layout,
// which keeps no strings whole and has no staging buffer, 32 + 8 KB, about
// 41 KB (the DOS stub's, measured: platform/dos_sys.h).
#include "decode/lzw.h"

#include <string.h>

#include "common/console.h"
#include "decode/crc16.h"
#include "decode/decoders.h"
#include "decode/layout.h"
#include "decode/progress.h"
#include "decode/rle.h"
#include "stream/bstream.h"

// Counted down here and by alzw.cpp; one definition for both decoders.
int64_t packed_left;

uint8_t code_chunk[LZW_CHUNK_ROOM];
uint8_t chunk_bit;
int16_t chunk_limit;

static constexpr uint8_t LITERAL_MASK = 0xFF;
static constexpr unsigned LITERAL_LIMIT = 256; // codes below are single bytes

// Reads the next chunk of up to `width` bytes. False when none is left: the
// limit then stays 0, so every later call comes back here and fails again.
static bool lzw_next_chunk(int width)
{
    // Never past the member's packed bytes: the last chunk may be short.
    uint16_t ask = 0;
    if (packed_left > 0)
        ask = static_cast<uint16_t>(packed_left < width ? packed_left : width);
    uint16_t n = ask != 0 ? bs_read(code_chunk, ask, &arc_in) : 0;
    packed_left -= n;
    if (n == 0) {
        chunk_limit = 0;
        return false;
    }
    chunk_bit = 0;
    // The last offset at which a whole code still fits, plus one. In a chunk
    // shorter than one code this is 0 or below, yet its first code is taken
    // all the same: the bits past what was delivered are those the chunk held
    // before.
    chunk_limit = static_cast<int16_t>(8 * n - width + 1);
    return true;
}

// The code at bit offset `bit` of code_chunk, `mask` its width's bits: the
// one reading of a code, for lzw_getcode and the fast loop alike. A code
// that fits its chunk starts at bit 8 * 13 - 13 at most, so the four bytes
// from bit / 8 <= 11 lie within code_chunk's 15, the first the lowest;
// bits beyond the code are masked off.
SFX_FAST unsigned lzw_code_at(unsigned bit, unsigned mask)
{
    SFX_ASSERT((bit >> 3) + 4 <= LZW_CHUNK_ROOM);
    uint32_t v;
    memcpy(&v, code_chunk + (bit >> 3), 4);
    if constexpr (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__)
        v = __builtin_bswap32(v);
    return (v >> (bit & 7)) & mask;
}

int16_t lzw_getcode(int width)
{
    // Compared as ints: a negative limit (a chunk shorter than one code)
    // forces a read as surely as a spent chunk does.
    if (static_cast<int>(chunk_bit) >= chunk_limit && !lzw_next_chunk(width))
        return -1;
    SFX_ASSERT(chunk_bit <= 8 * width - width);
    const unsigned code = lzw_code_at(chunk_bit, (1u << width) - 1);
    chunk_bit = static_cast<uint8_t>(chunk_bit + width);
    return static_cast<int16_t>(code);
}

// "packed with too many bits (N)", no line end: the verdict follows on the
// same line.
static void say_too_many_bits(int width_byte)
{
    char digits[12];
    unsigned v = static_cast<unsigned>(width_byte);
    char *d = digits + sizeof digits;
    *--d = '\0';
    do {
        *--d = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    say("packed with too many bits (");
    say(d);
    say(")");
}

// A tail's bytes stand in memory order when its eight bytes are stored:
// byte k of the string's tail is the word's lowest-but-k byte on a
// little-endian machine, its highest-but-k on a big-endian one.
SFX_FAST uint64_t lzw_tail_byte(uint8_t b, unsigned k)
{
    constexpr unsigned LAST = 7;
    return static_cast<uint64_t>(b) << (8 * (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? LAST - k : k));
}

// A new entry: prev's string and then lead. With the string kept in the
// entry (the fast layout), it is sound when its prefix is a defined entry
// that is sound itself: its length and last bytes follow from the prefix's.
// Slot 256 is never sound, so that a clear code finds no string there: the
// fast loop then needs no test of its own for it. `known_sound` says the
// caller knows prev to be defined and sound (the fast loop always does).
template <bool known_sound = false, typename entry_t>
SFX_FAST void lzw_define(entry_t *tab, unsigned code, unsigned prev, uint8_t lead)
{
    entry_t &e = tab[code];
    e.prefix = static_cast<uint16_t>(prev);
    e.suffix = lead;
    if constexpr (entry_t::keeps_strings) {
        const entry_t &p = tab[prev];
        if (!known_sound) {
            e.len = 0;
            if (prev >= code || p.len == 0 || code == LZW_CLEAR)
                return;
        }
        const unsigned k = p.len & 7u;
        e.len = static_cast<uint16_t>(p.len + 1);
        if (k == 0) {
            e.tail = lzw_tail_byte(lead, 0);
            e.up = static_cast<uint16_t>(prev);
        } else {
            e.tail = p.tail | lzw_tail_byte(lead, k);
            e.up = p.up;
        }
    }
}

// A sound string written at dst, eight bytes a step from its end backwards.
// Stores up to 7 bytes beyond the string.
SFX_FAST void lzw_write_sound(uint8_t *dst, const lzw_entry_fast *tab, unsigned c)
{
    unsigned pos = (tab[c].len - 1u) & ~7u;
    memcpy(dst + pos, &tab[c].tail, 8);
    while (pos != 0) {
        c = tab[c].up;
        // The entry of the bytes before this block: whole blocks, pos bytes.
        SFX_ASSERT(tab[c].len == pos);
        pos -= 8;
        memcpy(dst + pos, &tab[c].tail, 8);
    }
}

// The state of lzw_loop, kept where its fast loop takes it over and hands
// it back.
struct lzw_run {
    uint8_t *dst;
    unsigned next_code;
    unsigned width_top;
    unsigned prev_code;
    int code_width;
    uint8_t lead_byte;
};

// The common case of lzw_loop (a code of a sound string in the room left,
// well away from a meter step and from the ends of the input's buffer and
// of the member) with the reader, the counts and the output pointer all in
// registers: in the general loop every byte stored through the output
// pointer may alias the program-wide state, which then lives in memory.
// A chunk whole in arc_in's buffer is copied from there: width bytes,
// counted off packed_left, as lzw_next_chunk reads them. It returns, with
// the state handed back, before it takes a code that is anything else (a
// clear, an unsound or undefined string, a code past the table other than
// the one about to be made, one that does not fit, or one of a chunk that
// reaches the meter's mark or is not whole in the buffer), so that the
// general loop reads that code as if the fast loop had never run.
// Only the fast layout keeps strings whole (decode/layout.h): a template,
// so that the compact one never compiles it.
template <typename entry_t>
__attribute__((noinline)) DECODE_HOT_LOOP static void
lzw_fast(lzw_run *run, entry_t *tab, const uint8_t *lim, unsigned table_end, int max_width)
{
    // Chunks load from arc_in's buffer while one more fits below src_end:
    // within the buffer and the member's packed bytes, and below the byte
    // at which packed_left reaches the meter's mark (a chunk that reaches
    // it is left to the general loop, whose read then moves the meter).
    uint16_t in_n;
    const uint8_t *const in = bs_in_span(&arc_in, &in_n);
    if (packed_left <= progress_mark || packed_left <= 0)
        return;
    unsigned next_code = run->next_code, prev = run->prev_code;
    // Every entry the loop makes extends prev's string, which it takes to
    // be sound: true of every code the loop itself wrote, checked here for
    // the one it starts from.
    if (prev >= next_code || tab[prev].len == 0)
        return;
    // Past the tenth step the mark lies below zero and only the member's
    // end bounds the chunks.
    int64_t end = packed_left - 1 - (progress_mark > -1 ? progress_mark : -1);
    if (end > in_n)
        end = in_n;
    const uint8_t *src = in;
    const uint8_t *const src_end = in + end;
    // bit never negative, limit below 0 after a short chunk.
    unsigned bit = chunk_bit;
    int limit = chunk_limit, width = run->code_width;
    // A string of len bytes, its tail's store included, fits while
    // dst + len <= room_end.
    const uintptr_t room_end = reinterpret_cast<uintptr_t>(lim) - 7;
    unsigned width_top = run->width_top;
    uint8_t lead = run->lead_byte;
    uint8_t *dst = run->dst;
    unsigned mask = (1u << width) - 1;
    for (;;) {
        if (static_cast<int>(bit) >= limit) {
            if (src_end - src < width)
                break;
            // Two overlapping copies of eight make the chunk's width (9..13).
            memcpy(code_chunk, src, 8);
            memcpy(code_chunk + width - 8, src + width - 8, 8);
            src += width;
            bit = 0;
            limit = 8 * width - width + 1;
        }
        const unsigned code = lzw_code_at(bit, mask);
        SFX_ASSERT(code < LZW_TABLE_SIZE);
        unsigned len;
        if (code < next_code) {
            // A clear code finds slot 256 unsound (lzw_define), as it does
            // an entry made from an undefined prefix.
            len = tab[code].len;
            if (len == 0 || reinterpret_cast<uintptr_t>(dst) + len > room_end)
                break;
            lzw_write_sound(dst, tab, code);
            lead = dst[0];
        } else {
            // The code about to be made: prev's string and its own first
            // byte. Any other code past the table, or one that makes no
            // entry, goes to the general loop, so that prev stays below
            // next_code and sound.
            if (code != next_code || code >= table_end)
                break;
            len = tab[prev].len + 1u;
            if (reinterpret_cast<uintptr_t>(dst) + len > room_end)
                break;
            lzw_write_sound(dst, tab, prev);
            dst[len - 1] = lead;
        }
        bit += width;
        dst += len;
        if (next_code < table_end) {
            SFX_ASSERT(prev < next_code && tab[prev].len != 0);
            lzw_define<true>(tab, next_code, prev, lead);
            next_code++;
            if (next_code > width_top) {
                limit = 0;
                width++;
                mask = (1u << width) - 1;
                width_top = width == max_width ? table_end : mask;
            }
        }
        prev = code;
    }
    const uint16_t off = static_cast<uint16_t>(src - in);
    bs_in_take(&arc_in, off);
    packed_left -= off;
    chunk_bit = static_cast<uint8_t>(bit);
    chunk_limit = static_cast<int16_t>(limit);
    run->dst = dst;
    run->next_code = next_code;
    run->width_top = width_top;
    run->prev_code = prev;
    run->code_width = width;
    run->lead_byte = lead;
}

static_assert(DECODE_STAGING_SIZE == 0 || DECODE_STAGING_SIZE >= LZW_STACK_SIZE + 8,
              "a string and a tail's store fit the staging buffer");

// The n bytes at p to where decoded bytes go; the position after them.
// Method 9 (no staging buffer) writes into the output buffer across its
// boundaries; method 8 to the run-length stage.
static uint8_t *lzw_put(uint8_t *staging, uint8_t *dst, const uint8_t *p, size_t n)
{
    if (staging == nullptr)
        return emit_put(dst, p, n);
    return rle_staging_put(staging, dst, p, n);
}

// A template of the layout's entry (decode/layout.h), so that the parts of
// the fast layout are not even compiled for the compact one.
template <typename entry_t> DECODE_COLD_LOOP static void lzw_loop(int max_width, bool run_length)
{
    entry_t tab[LZW_TABLE_SIZE];
    uint8_t decode_stack[LZW_STACK_SIZE];
    rle_staging staging_room;
    uint8_t *const stack_end = decode_stack + LZW_STACK_SIZE;

    // A width byte of 8 or less leaves table_end at 256 or below: no entry
    // is ever made. -1 (no width byte) comes with no code at all.
    const unsigned table_end = max_width >= 0 ? 1u << max_width : 0;
    unsigned defined_from = LZW_FIRST_ENTRY;
    for (unsigned c = 0; c < LITERAL_LIMIT; c++) {
        if constexpr (entry_t::keeps_strings)
            tab[c] = {lzw_tail_byte(static_cast<uint8_t>(c), 0), 0, 1, 0, static_cast<uint8_t>(c)};
        else
            tab[c] = {0, static_cast<uint8_t>(c)};
    }
    // Slot 256 is no entry until a clear has made it; a damaged first code
    // of 256 must not find it sound.
    if constexpr (entry_t::keeps_strings)
        tab[LZW_CLEAR].len = 0;

    // Where decoded bytes go: method 9's into the output buffer, method 8's
    // into the staging buffer (null for method 9).
    uint8_t *const staging = run_length ? staging_room.start() : nullptr;
    lzw_run r{nullptr, LZW_FIRST_ENTRY, (1u << LZW_FIRST_WIDTH) - 1, 0, LZW_FIRST_WIDTH, 0};
    uint8_t *lim;
    if (run_length) {
        r.dst = staging;
        lim = staging + DECODE_STAGING_SIZE;
    } else {
        r.dst = emit_pos();
        lim = out_file.end;
    }

    // The codes are read at one place. What a code is depends on where it
    // comes: the member's first, the first after a clear (which is not
    // taken as a clear), one of the loop's, or the one read after damage,
    // which ends the member. The meter moves after each code read at the
    // end of an iteration, that last one included.
    enum { FIRST, AFTER_CLEAR, IN_LOOP, LAST } at = FIRST;
    bool meter = false;
    for (;;) {
        if constexpr (entry_t::keeps_strings) {
            if (at == IN_LOOP && meter) {
                lzw_fast(&r, tab, lim, table_end, max_width);
            }
        }
        const int x = lzw_getcode(r.code_width);
        if (meter && packed_left <= progress_mark) {
            // A step of the meter shows only what the output has been given.
            if (run_length)
                r.dst = rle_drain(staging, r.dst);
            progress_show_step();
        }
        if (x < 0 || at == LAST)
            break;
        const unsigned code = static_cast<unsigned>(x);
        SFX_ASSERT(code < LZW_TABLE_SIZE);
        if (at == FIRST) {
            // A literal in well-formed data; whatever it is, its low byte is
            // written and it makes no entry.
            r.lead_byte = static_cast<uint8_t>(code & LITERAL_MASK);
            r.dst = lzw_put(staging, r.dst, &r.lead_byte, 1);
            r.prev_code = code;
            at = IN_LOOP;
            continue;
        }
        if (code == LZW_CLEAR && at == IN_LOOP) {
            // The rest of the chunk is dropped and the table starts again.
            // The code after a clear is not itself taken as a clear; its
            // entry lands in slot 256, which no code can name.
            r.next_code = LZW_CLEAR;
            defined_from = LZW_CLEAR;
            chunk_limit = 0;
            r.code_width = LZW_FIRST_WIDTH;
            r.width_top = (1u << LZW_FIRST_WIDTH) - 1;
            at = AFTER_CLEAR;
            meter = false;
            continue;
        }
        at = IN_LOOP;
        meter = true;

        // Sound strings are written by lzw_fast; what comes here takes the
        // checked walk, which gives the same bytes for them.
        {
            unsigned c = code;
            uint8_t *sp = stack_end;
            if (c >= r.next_code) {
                // Not yet in the table. In well-formed data this is the code
                // about to be made, which spells the previous string plus that
                // string's own first byte.
                *--sp = r.lead_byte;
                c = r.prev_code;
                if (c >= r.next_code) {
                    // Damaged beyond that: one byte 0 after the previous lead,
                    // this entry, one more code read, and the member ends.
                    c = 0;
                    at = LAST;
                }
            }
            while (c >= LITERAL_LIMIT) {
                // Leaving the defined entries, or a chain longer than the stack
                // (a loop of links), is damage: end here, writing nothing of
                // this code, so that nothing outside the tables is touched.
                if (c - defined_from >= r.next_code - defined_from || sp - decode_stack < 2)
                    goto done;
                *--sp = tab[c].suffix;
                c = tab[c].prefix;
            }
            r.lead_byte = static_cast<uint8_t>(c);
            SFX_ASSERT(sp > decode_stack && sp <= stack_end);
            *--sp = r.lead_byte;
            r.dst = lzw_put(staging, r.dst, sp, static_cast<size_t>(stack_end - sp));
        }
        if (r.next_code < table_end) {
            lzw_define(tab, r.next_code, r.prev_code, r.lead_byte);
            r.next_code++;
            SFX_ASSERT(r.next_code <= table_end && table_end <= LZW_TABLE_SIZE);
            if (r.next_code > r.width_top) {
                // The next code is one bit wider and starts a new chunk. At
                // the last width the top is the table's end itself, which
                // r.next_code never passes, so the width stops growing.
                chunk_limit = 0;
                r.code_width++;
                r.width_top = r.code_width == max_width ? table_end : (1u << r.code_width) - 1;
            }
        }
        r.prev_code = code;
    }
done:
    if (at == FIRST)
        return; // nothing decoded; the meter was never moved
    if (run_length)
        rle_drain(staging, r.dst);
    else
        emit_sync(r.dst);
    progress_finish();
}

uint16_t lzw_decode(int32_t packed_size, method_decoder decoder)
{
    chunk_bit = 0;
    chunk_limit = 0; // the first code read loads a chunk
    rle_marker = false;
    emit_start();
    packed_left = packed_size;

    const bool run_length = decoder == DECODER_LZW_RLE;
    int max_width = LZW_WIDEST;
    if (run_length) {
        // The width byte is read only when the member has a packed byte,
        // and counts as one of them; it is not part of the decoded data.
        max_width = -1;
        if (packed_size > 0) {
            packed_left--;
            max_width = bs_getc(&arc_in);
        }
        if (max_width > LZW_WIDEST) {
            say_too_many_bits(max_width);
            return emit_finish();
        }
    }
    progress_start(packed_size);
    lzw_loop<lzw_entry>(max_width, run_length);
    return emit_finish();
}
