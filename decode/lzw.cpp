// The LZW decoder of methods 8 and 9.
//
// One call decodes one member. The string table is built afresh for every
// member: codes 0-255 are the literal bytes, 256 is the clear code, and each
// code from 257 on is an earlier code's string plus one byte. A code's
// string is found by walking code_prefix links back to a literal, pushing
// each code_suffix byte on decode_stack, and is then written out in order.
//
// Invariants of the loop, stated once here rather than at every access:
//  - 256 <= next_code <= table_end <= LZW_TABLE_SIZE, and every code read is
//    below 2^13 = LZW_TABLE_SIZE.
//  - The entries defined are exactly those in [defined_from, next_code):
//    from 257 since the member's start, from 256 since the last clear. Only
//    they are ever read; everything else in the tables is left over from
//    before (an earlier clear, or the stack frame) and means nothing.
//  - The stack pointer never leaves decode_stack.
// Only damaged data can break the last two, and it is caught where it would:
// a code whose string would pass through an entry outside the defined range
// or need more than LZW_STACK_SIZE bytes ends the member at once, with
// nothing of that string written. Decoding never reports an error; the CRC
// verdict judges what was written.
#include "decode/lzw.h"

#include <string.h>

#include "decode/crc16.h"
#include "decode/decoders.h"
#include "decode/progress.h"
#include "decode/rle.h"
#include "driver/console.h"
#include "stream/bstream.h"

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

int16_t lzw_getcode(int width)
{
    // Compared as ints: a negative limit (a chunk shorter than one code)
    // forces a read as surely as a spent chunk does.
    if (static_cast<int>(chunk_bit) >= chunk_limit && !lzw_next_chunk(width))
        return -1;
    // chunk_bit <= 8 * width - width here, so the three bytes lie inside
    // code_chunk; bits beyond the code are masked off.
    const uint8_t *p = code_chunk + (chunk_bit >> 3);
    uint32_t v = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8)
        | (static_cast<uint32_t>(p[2]) << 16);
    uint16_t code = static_cast<uint16_t>((v >> (chunk_bit & 7)) & ((1u << width) - 1));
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

// emit_byte over the bytes [p, end). Where the output buffer has room for
// all of them they are stored straight into it, with the CRC in a register;
// at a buffer boundary each byte takes emit_byte's own path.
static constexpr uint16_t LONG_STRING = 32;

static void emit_span(const uint8_t *p, const uint8_t *end)
{
    uint16_t room;
    uint8_t *dst = bs_out_span(&out_file, &room);
    const uint16_t n = static_cast<uint16_t>(end - p);
    if (n > room) {
        do
            emit_byte(*p);
        while (++p != end);
        return;
    }
    if (n >= LONG_STRING) {
        // Long strings (highly repetitive data) fold eight bytes at a time.
        running_crc = crc16_block(running_crc, p, n);
        memcpy(dst, p, n);
    } else {
        uint16_t crc = running_crc;
        for (uint16_t i = 0; i < n; i++) {
            const uint8_t byte = p[i];
            crc = crc16_update(crc, byte);
            dst[i] = byte;
        }
        running_crc = crc;
    }
    bs_out_put(&out_file, n);
}

// The decoding loop, once for each kind of output: method 8's bytes are
// run-length coded and go through the stage, method 9's are the member's.
template <bool RUN_LENGTH>
static void lzw_loop(int max_width)
{
    uint16_t code_prefix[LZW_TABLE_SIZE];
    uint8_t code_suffix[LZW_TABLE_SIZE];
    uint8_t decode_stack[LZW_STACK_SIZE];
    uint8_t *const stack_end = decode_stack + LZW_STACK_SIZE;

    // A width byte of 8 or less leaves table_end at 256 or below: no entry
    // is ever made. -1 (no width byte) comes with no code at all.
    const unsigned table_end = max_width >= 0 ? 1u << max_width : 0;
    int code_width = LZW_FIRST_WIDTH;
    unsigned width_top = (1u << LZW_FIRST_WIDTH) - 1;
    unsigned next_code = LZW_FIRST_ENTRY;
    unsigned defined_from = LZW_FIRST_ENTRY;

    int x = lzw_getcode(LZW_FIRST_WIDTH);
    if (x < 0)
        return; // nothing to decode; the meter was never moved
    // The first code is a literal in well-formed data; whatever it is, its
    // low byte is written and it makes no entry.
    uint8_t lead_byte = static_cast<uint8_t>(x & LITERAL_MASK);
    if (RUN_LENGTH)
        rle_expand_span(&lead_byte, &lead_byte + 1);
    else
        emit_span(&lead_byte, &lead_byte + 1);
    unsigned prev_code = static_cast<unsigned>(x);

    x = lzw_getcode(code_width);
    bool more = x >= 0;
    while (more) {
        if (static_cast<unsigned>(x) == LZW_CLEAR) {
            // The rest of the chunk is dropped and the table starts again.
            // The code after a clear is not itself taken as a clear; its
            // entry lands in slot 256, which no code can name.
            next_code = LZW_CLEAR;
            defined_from = LZW_CLEAR;
            chunk_limit = 0;
            code_width = LZW_FIRST_WIDTH;
            width_top = (1u << LZW_FIRST_WIDTH) - 1;
            x = lzw_getcode(LZW_FIRST_WIDTH);
            if (x < 0)
                break;
        }
        const unsigned code = static_cast<unsigned>(x);
        unsigned c = code;
        uint8_t *sp = stack_end;

        if (c >= next_code) {
            // Not yet in the table. In well-formed data this is the code
            // about to be made, which spells the previous string plus that
            // string's own first byte.
            *--sp = lead_byte;
            c = prev_code;
            if (c >= next_code) {
                // Damaged beyond that: one byte 0 after the previous lead,
                // this entry, one more code read, and the member ends.
                c = 0;
                more = false;
            }
        }
        while (c >= LITERAL_LIMIT) {
            // Leaving the defined entries, or a chain longer than the stack
            // (a loop of links), is damage: end here, writing nothing of
            // this code, so that nothing outside the tables is touched.
            if (c - defined_from >= next_code - defined_from || sp - decode_stack < 2)
                goto done;
            *--sp = code_suffix[c];
            c = code_prefix[c];
        }
        lead_byte = static_cast<uint8_t>(c);
        *--sp = lead_byte;

        if (RUN_LENGTH)
            rle_expand_span(sp, stack_end);
        else
            emit_span(sp, stack_end);

        if (next_code < table_end) {
            code_prefix[next_code] = static_cast<uint16_t>(prev_code);
            code_suffix[next_code] = lead_byte;
            next_code++;
            if (next_code > width_top) {
                // The next code is one bit wider and starts a new chunk. At
                // the last width the top is the table's end itself, which
                // next_code never passes, so the width stops growing.
                chunk_limit = 0;
                code_width++;
                width_top = code_width == max_width ? table_end : (1u << code_width) - 1;
            }
        }
        prev_code = code;

        x = lzw_getcode(code_width);
        if (x < 0)
            more = false;
        progress_update();
    }
done:
    progress_finish();
}

uint16_t lzw_decode(int32_t packed_size, bool method9)
{
    chunk_bit = 0;
    chunk_limit = 0; // the first code read loads a chunk
    rle_marker = false;
    running_crc = 0;
    packed_left = packed_size;

    int max_width = LZW_WIDEST;
    if (!method9) {
        // The width byte is read only when the member has a packed byte,
        // and counts as one of them; it is not part of the decoded data.
        max_width = -1;
        if (packed_size > 0) {
            packed_left--;
            max_width = bs_getc(&arc_in);
        }
        if (max_width > LZW_WIDEST) {
            say_too_many_bits(max_width);
            return running_crc;
        }
    }
    progress_start(packed_size);
    if (method9)
        lzw_loop<false>(max_width);
    else
        lzw_loop<true>(max_width);
    return running_crc;
}
