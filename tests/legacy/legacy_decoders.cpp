// The decoders as they were before extraction was made fast, frozen: the
// reference that the differential run (tests/legacy/diff_decoders.cpp)
// holds the stub's decoders to, byte for byte, on valid and damaged data.
// Never linked into the stub and never to be changed: a fix belongs in
// decode/, and a behaviour that differs from this one must be argued there.
//
// They share the program-wide state of the stub (the two streams,
// packed_left and the meter, the run-length stage's rle_marker and rle_last,
// the code reader's code_chunk, chunk_bit and chunk_limit), so that a
// comparison also covers what each leaves behind for the next member. Only
// the per-byte CRC is their own.
#include "tests/legacy/legacy_decoders.h"

#include <stddef.h>
#include <string.h>

#include "common/console.h"
#include "decode/lzw.h"
#include "decode/progress.h"
#include "decode/rle.h"
#include "stream/bstream.h"

namespace legacy {

// The CRC of the bytes emitted so far for the current member. Each decoder
// sets it to 0 at its start and returns it.
uint16_t running_crc;

namespace {
// The span these decoders write into: the room left in out_file's buffer,
// and its size; bs_out_put then takes the bytes stored there. Kept here,
// with the decoders it serves: no shipped code writes that way.
SFX_FAST uint8_t *bs_out_span(const bstream *s, uint16_t *n)
{
    *n = s->write_left;
    return s->end - s->write_left;
}

constexpr uint16_t CRC16_POLY_REFLECTED = 0xA001;

struct crc16_table_t {
    uint16_t v[256];
};

constexpr crc16_table_t crc16_make_table()
{
    crc16_table_t t{};
    for (unsigned i = 0; i < 256; i++) {
        uint16_t c = static_cast<uint16_t>(i);
        for (int k = 0; k < 8; k++)
            c = (c & 1) ? static_cast<uint16_t>((c >> 1) ^ CRC16_POLY_REFLECTED)
                        : static_cast<uint16_t>(c >> 1);
        t.v[i] = c;
    }
    return t;
}

// Built once, by the compiler.
inline constexpr crc16_table_t crc16_table = crc16_make_table();

// For blocks: CRC_SLICES tables, entry k of table j being the CRC of byte k
// followed by j zero bytes, let eight bytes be folded in at once.
constexpr unsigned CRC_SLICES = 8;

struct crc16_slices_t {
    uint16_t v[CRC_SLICES][256];
};

SFX_FAST uint16_t crc16_update(uint16_t crc, uint8_t byte)
{
    return static_cast<uint16_t>(crc16_table.v[(crc ^ byte) & 0xFF] ^ (crc >> 8));
}

// CRC first, then the byte to the member's file.
SFX_FAST void emit_byte(uint8_t byte)
{
    running_crc = crc16_update(running_crc, byte);
    bs_putc(byte, &out_file);
}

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

constexpr uint16_t ALZW_SLOTS = 7935;       // slots 1..7935; entry 0 unused
constexpr uint16_t ALZW_WINDOW = 500;       // symbols remembered for the mode
constexpr int16_t ALZW_FLIP = 375;          // references in the window that drop the flag
constexpr uint8_t ALZW_MAX_WIDTH = 13;
constexpr uint8_t ALZW_START_WIDTH = 1;
constexpr bool ALZW_START_FLAGGED = true;   // every member starts in flagged mode
constexpr uint16_t ALZW_RECYCLE_START = 1;  // as if a search had stopped at slot 1
constexpr uint8_t ALZW_LITERAL_BITS = 8;    // a flagged literal
constexpr uint16_t ALZW_UNFLAGGED_BASE = 256; // unflagged: literals below, end at, slots above
constexpr int16_t ALZW_END = 0;
constexpr uint8_t ALZW_AGE_NEW = 2;         // a fresh entry
constexpr uint8_t ALZW_AGE_USED = 4;        // an expansion passed through the slot
constexpr unsigned ALZW_AGE_ABOVE_ALL = 257;
// A string the undefined-slot rule writes: the root taken as 0 gives ~0.
constexpr uint8_t ALZW_UNDEFINED_BYTE = 0xFF;

// The limit at which the width grows: 2^width, less the 256 literal codes
// that share the code space in unflagged mode.
inline uint16_t alzw_limit_for(uint8_t width, bool flagged)
{
    return static_cast<uint16_t>((1u << width) - (flagged ? 0u : ALZW_UNFLAGGED_BASE));
}

// Bits of the packed stream, lowest bit first. `buf` holds the untaken bits
// of the current byte right-aligned; a read at the end of the file leaves it
// -1, sixteen one bits, which the arithmetic shift keeps as it is.
struct alzw_bits {
    int16_t buf;
    uint8_t count; // untaken bits, 0..8
};

SFX_FAST void alzw_refill(alzw_bits *br)
{
    // Every fetch counts against the member, whether or not a byte came.
    packed_left--;
    br->buf = static_cast<int16_t>(bs_getc(&arc_in));
    br->count = 8;
}

// The next n bits (1..13). A whole untaken remainder is or-ed in without a
// mask: for a real byte that is exactly its remaining bits, but after the end
// of the file it sets every bit of the result from there upwards, and a
// symbol read across the end depends on that.
inline uint16_t alzw_getbits(alzw_bits *br, uint8_t n)
{
    if (br->count == 0)
        alzw_refill(br);
    unsigned result = 0, shift = 0;
    while (n > br->count) {
        result |= static_cast<unsigned>(static_cast<uint16_t>(br->buf)) << shift;
        shift += br->count;
        n = static_cast<uint8_t>(n - br->count);
        alzw_refill(br);
    }
    result |= (static_cast<unsigned>(static_cast<uint16_t>(br->buf)) & ((1u << n) - 1)) << shift;
    br->buf = static_cast<int16_t>(br->buf >> n);
    br->count = static_cast<uint8_t>(br->count - n);
    return static_cast<uint16_t>(result);
}

// The dictionary and the working storage of one decoding call, about 40 KB.
struct alzw_tables {
    int16_t prefix[ALZW_SLOTS + 1]; // a slot or a literal; entry 0 unused
    uint8_t suffix[ALZW_SLOTS + 1];
    uint8_t age[ALZW_SLOTS + 1];
    uint8_t stack[ALZW_SLOTS + 1];  // root and suffixes of one expansion, in order
    uint8_t window[ALZW_WINDOW];    // 1 for each recent reference, 0 for a literal
};

constexpr int ALZW_DAMAGED = -1;

// Collects the string of slot sym (0 < sym <= top_slot): its suffixes into
// the top of t->stack, filled downwards so that they stand in the string's
// own order (the last suffix at t->stack[ALZW_SLOTS]), ageing every slot
// passed, and its root byte into *root. Below the suffixes there is always
// room for the root, so that the whole string can leave as one span. Returns the number of suffixes, or ALZW_DAMAGED when the chain
// reaches a slot above top_slot (never defined, or outside 1..7935) or runs
// past ALZW_SLOTS steps, which without a loop it cannot: then nothing may be
// written for the symbol. Reads only slots 1..top_slot and writes at most
// ALZW_SLOTS stack bytes.
inline int alzw_collect(alzw_tables *t, int16_t sym, uint16_t top_slot, uint8_t *root)
{
    const int16_t top = static_cast<int16_t>(top_slot);
    int16_t s = sym;
    unsigned sp = ALZW_SLOTS + 1; // next free place, counting down
    while (s > 0) {
        if (s > top || sp == 1)
            return ALZW_DAMAGED;
        t->age[s] = ALZW_AGE_USED;
        t->stack[--sp] = t->suffix[s];
        s = t->prefix[s];
    }
    *root = static_cast<uint8_t>(~s);
    return static_cast<int>(ALZW_SLOTS + 1 - sp);
}

// Picks the slot that the next entry replaces once the dictionary is full,
// walking on from *pos and ageing every slot it passes. Ages are 1..4
// before every search (entries start at 2, expansions raise to 4, only this
// lowers), so the walk stops at the first slot whose age was 1, leaving *pos
// there. With no age 1 anywhere it goes the full circle, pos itself last,
// and takes the first slot it met with the smallest age (strictly smaller
// wins, so the earliest of equals); *pos is then unchanged.
inline uint16_t alzw_recycle(uint16_t *pos, uint8_t *age)
{
    uint16_t s = *pos;
    uint16_t chosen = 0;
    unsigned best = ALZW_AGE_ABOVE_ALL;
    for (;;) {
        s = (s == ALZW_SLOTS) ? 1 : static_cast<uint16_t>(s + 1);
        if (age[s] < best) {
            chosen = s;
            best = age[s];
        }
        age[s]--;
        if (s == *pos || age[s] == 0)
            break;
    }
    *pos = s;
    return chosen;
}

} // namespace

// Built on first use rather than stored in the program: 4 KB less to load,
// for a few microseconds once.
static crc16_slices_t crc_slice_tables;
static bool crc_slices_built;

// The CRC continued over n bytes; the same value as n single updates.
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

static int16_t lzw_getcode(int width)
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

uint16_t alzw_decode(uint32_t packed_size)
{
    // Working storage of this call, on the stack. The dictionary is not
    // cleared: no slot above top_slot is ever read, and every slot up to it
    // has been written.
    alzw_tables t;
    // The header's size is taken as signed: a size of 2^31 or more counts as
    // negative and stops decoding after the first symbol. packed_left is 64
    // bits so that lowering it past such a size never wraps.
    const int32_t size = static_cast<int32_t>(packed_size);

    memset(t.window, 0, sizeof t.window);
    uint16_t hit_pos = 0;
    int16_t hit_count = 0;
    running_crc = 0;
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
    br.buf = static_cast<int16_t>(bs_getc(&arc_in) >> 1);
    br.count = 7;
    rle_marker = false;
    const uint16_t first_bits = alzw_getbits(&br, ALZW_LITERAL_BITS);
    int16_t cur = static_cast<int16_t>(~first_bits);
    // Only a file that ended before the first byte gives all ones here, and
    // then nothing is written.
    if (cur != ALZW_END) {
        const uint8_t first = static_cast<uint8_t>(first_bits);
        rle_expand_span(&first, &first + 1);
    }
    int16_t prev = cur;

    // Bounds, once for the whole loop:
    //  - top_slot <= ALZW_SLOTS, and every slot 1..top_slot is defined;
    //  - an expansion indexes the columns only with 0 < s <= top_slot, and
    //    pushes at most ALZW_SLOTS suffixes, so the stack never overflows;
    //  - alzw_recycle is called only when full, and stays within 1..ALZW_SLOTS;
    //  - hit_pos < ALZW_WINDOW; width never passes 13, because at width 13
    //    the limit (8192 flagged, 7936 unflagged) is above every slot.
    // The loop ends when the end code is read, when the last packed byte has
    // been fetched before a symbol begins, or at a damaged expansion.
    while (cur != ALZW_END && packed_left > 0) {
        if (flagged) {
            if (alzw_getbits(&br, 1))
                cur = static_cast<int16_t>(alzw_getbits(&br, width));
            else
                cur = static_cast<int16_t>(~alzw_getbits(&br, ALZW_LITERAL_BITS));
        } else {
            // One subtraction covers all three cases: below 256 it gives the
            // complement of 255 - x, at 256 the end, above it the slot.
            cur = static_cast<int16_t>(alzw_getbits(&br, width) - ALZW_UNFLAGGED_BASE);
        }
        if (cur == ALZW_END)
            break;

        const uint8_t hit = cur > 0;
        hit_count = static_cast<int16_t>(hit_count - t.window[hit_pos] + hit);
        t.window[hit_pos] = hit;
        if (++hit_pos == ALZW_WINDOW)
            hit_pos = 0;

        uint8_t first_byte;
        if (cur > static_cast<int16_t>(top_slot)) {
            // A slot not defined yet is no error: it stands for the single
            // byte 0xFF, and the entry after it is made as usual.
            first_byte = ALZW_UNDEFINED_BYTE;
            rle_expand_span(&first_byte, &first_byte + 1);
        } else {
            // Collect the whole string before writing any of it: a damaged
            // chain ends decoding with nothing of this symbol written and no
            // entry made, and the CRC verdict reports it.
            int sp = alzw_collect(&t, cur, top_slot, &first_byte);
            if (sp == ALZW_DAMAGED)
                break;
            // The suffixes stand at the top of the stack in order; the
            // root goes just below them and the string leaves in one span.
            uint8_t *string = t.stack + (ALZW_SLOTS - sp);
            *string = first_byte;
            rle_expand_span(string, t.stack + ALZW_SLOTS + 1);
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

        progress_update();
    }
    progress_finish();
    return running_crc;
}

} // namespace legacy
