// Method 10: adaptive LZW over run-length coded data.
//
// Symbols are signed 16-bit values: 1..7935 name a dictionary slot, 0 ends
// the data, and -1..-256 stand for a single byte b held as its complement
// (-1 - b), so that slots, literals and the end share one number. Every
// string, followed down its prefixes, ends in a literal: its root, the
// string's first byte.
//
// Two coding modes. While fewer than 375 of the last 500 symbols were
// references, each symbol starts with a flag bit (0: an 8-bit literal
// follows; 1: a code of the current width, 0 for the end, else a slot). From
// 375 on the flag is dropped and one code space holds everything: code x < 256
// is the byte 255 - x, 256 the end, x > 256 the slot x - 256. The width starts
// at 1 bit and grows to 13 as slots are defined; the dictionary is never
// cleared, and once full each new entry replaces a slot chosen by age.
//
// The symbol reader, the chain walk and the learning step after each
// symbol (the mode window, the width, the recycling search) live here,
// inline, because the decoder runs them once per symbol and the tests and
// the maker's encoder need the very same rules.
#pragma once

#include <stdint.h>
#include <string.h>

#include "common/attributes.h"
#include "decode/decoders.h"
#include "stream/bstream.h"

constexpr uint16_t ALZW_SLOTS = 7935;       // slots 1..7935; entry 0 unused
constexpr uint16_t ALZW_WINDOW = 500;       // symbols remembered for the mode
constexpr int16_t ALZW_FLIP = 375;          // references in the window that drop the flag
constexpr uint8_t ALZW_MAX_WIDTH = 13;
constexpr uint8_t ALZW_START_WIDTH = 1;
constexpr bool ALZW_START_FLAGGED = true;   // every member starts in flagged mode
constexpr uint16_t ALZW_RECYCLE_START = 1;  // as if a search had stopped at slot 1
constexpr uint8_t ALZW_LITERAL_BITS = 8;    // a flagged literal
constexpr uint8_t ALZW_FLAG_BITS = 1;       // the flag before each flagged symbol
constexpr uint8_t ALZW_BYTE_BITS = 8;       // bits a fetched byte brings
constexpr uint16_t ALZW_UNFLAGGED_BASE = 256; // unflagged: literals below, end at, slots above
constexpr unsigned ALZW_ALL_BITS = 0xFFFF;  // a symbol's bits, as many as it can hold
constexpr int16_t ALZW_END = 0;
constexpr uint8_t ALZW_AGE_NEW = 2;         // a fresh entry
constexpr uint8_t ALZW_AGE_USED = 4;        // an expansion passed through the slot
constexpr unsigned ALZW_AGE_ABOVE_ALL = 257;
// Strings are copied in moves of this many bytes; the stack and the stage
// keep that much room past a string's end.
constexpr unsigned ALZW_COPY_STEP = 8;
// A string the undefined-slot rule writes: the root taken as 0 gives ~0.
constexpr uint8_t ALZW_UNDEFINED_BYTE = 0xFF;

// The limit at which the width grows: 2^width, less the 256 literal codes
// that share the code space in unflagged mode.
inline uint16_t alzw_limit_for(uint8_t width, bool flagged)
{
    return static_cast<uint16_t>((1u << width) - (flagged ? 0u : ALZW_UNFLAGGED_BASE));
}

// Where the packed stream stands between symbols, its bits taken lowest
// first: the last fetched byte, the one just before arc_in's next, has
// `count` bits untaken, its highest; once a fetch has come past the end of
// the file, past_end is set and there are no more symbols.
// The reader also holds arc_in's read position and packed_left, taken from
// them by alzw_take and handed back by alzw_give, so that they stay in
// registers over the decoder's loop: in memory, every byte stored through
// an output pointer might change them. In between, only the reader
// fetches from arc_in, and nothing else reads packed_left.
struct alzw_bits {
    uint8_t count; // untaken bits, 0..ALZW_BYTE_BITS
    bool past_end;
    uint16_t read_left;
    int64_t packed_left;
};

SFX_FAST void alzw_take(alzw_bits *br)
{
    br->read_left = arc_in.read_left;
    br->packed_left = packed_left;
}

SFX_FAST void alzw_give(const alzw_bits *br)
{
    arc_in.read_left = br->read_left;
    packed_left = br->packed_left;
}

// Four bytes of arc_in's buffer from p, the first the lowest.
SFX_FAST uint32_t alzw_load4(const uint8_t *p)
{
    uint32_t w;
    memcpy(&w, p, 4);
    if constexpr (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__)
        w = __builtin_bswap32(w);
    return w;
}

// One symbol in the syntax of the mode (flagged, width): the symbol, or
// ALZW_END when the file ended before it began, as at the end code. A
// symbol takes its bits from the untaken ones, then from the bytes it
// fetches, each counted against packed_left whether or not a byte came. A
// byte fetched past the end of the file gives one bits: a symbol that ends
// within such a byte takes as many as it needs, but one that goes on past it
// takes all sixteen bits it brings, so that its value is all ones from there
// up to bit 15, and a symbol read across the end depends on that.
// Where three more bytes stand in arc_in's buffer they are loaded with the
// last fetched one, and only those whose bits the symbol takes are fetched.
SFX_FAST int16_t alzw_read(alzw_bits *br, bool flagged, uint8_t width)
{
    unsigned have = br->count;
    SFX_ASSERT(have <= ALZW_BYTE_BITS);
    const bool peek = br->read_left >= 3;
    uint32_t acc;
    if (peek) {
        // The end of the file empties the buffer; the last fetched byte is
        // this fill's, since a fill hands its first byte to the reader.
        SFX_ASSERT(!br->past_end);
        SFX_ASSERT(arc_in.end - br->read_left - 1 >= arc_in.buf);
        acc = alzw_load4(arc_in.end - br->read_left - 1) >> (ALZW_BYTE_BITS - have);
    } else {
        alzw_give(br);
        if (have == 0) {
            packed_left--;
            br->past_end = bs_getc(&arc_in) < 0;
            have = ALZW_BYTE_BITS;
        }
        alzw_take(br);
        if (br->past_end)
            return ALZW_END;
        SFX_ASSERT(arc_in.end - 1 - arc_in.read_left >= arc_in.buf);
        acc = static_cast<unsigned>(arc_in.end[-1 - arc_in.read_left]) >> (ALZW_BYTE_BITS - have);
    }
    // Flagged: a flag bit, then an 8-bit literal (flag 0) or a code of the
    // width: 0 for the end, else a slot. Unflagged: one code of the width.
    // Chosen without a branch: the flag follows the data.
    const unsigned flag_bits = flagged;
    const unsigned literal = flag_bits & ~acc;
    const unsigned n = width - ((width - ALZW_LITERAL_BITS) & (0u - literal));
    const unsigned need = flag_bits + n;
    // Bytes to fetch: those the bits beyond the untaken ones reach into.
    const unsigned fetch = (need + ALZW_BYTE_BITS - 1 - have) / ALZW_BYTE_BITS;
    SFX_ASSERT(fetch <= 2); // at most 1 + 13 bits, at least one of them untaken
    unsigned mask = (1u << n) - 1;
    if (peek) {
        br->read_left = static_cast<uint16_t>(br->read_left - fetch);
        br->packed_left -= fetch;
    } else {
        alzw_give(br);
        packed_left -= fetch;
        bool past_end = false;
        for (unsigned i = 0; i < fetch; i++) {
            if (past_end)
                mask = ALZW_ALL_BITS;
            const int b = bs_getc(&arc_in);
            past_end = b < 0;
            acc |= static_cast<uint32_t>(static_cast<uint16_t>(b)) << (have + ALZW_BYTE_BITS * i);
        }
        br->past_end = past_end;
        alzw_take(br);
    }
    br->count = static_cast<uint8_t>(have + ALZW_BYTE_BITS * fetch - need);
    const unsigned v = (acc >> flag_bits) & mask;
    // A literal is the complement of its byte. Unflagged, one subtraction
    // covers all three cases: below 256 it gives the complement of 255 - x,
    // at 256 the end, above it the slot.
    return static_cast<int16_t>((v ^ (0u - literal)) - (flag_bits ? 0u : ALZW_UNFLAGGED_BASE));
}

// The dictionary and the working storage of one decoding call, about 40 KB.
struct alzw_tables {
    int16_t prefix[ALZW_SLOTS + 1]; // a slot or a literal; entry 0 unused
    uint8_t suffix[ALZW_SLOTS + 1];
    uint8_t age[ALZW_SLOTS + 1];
    // Root and suffixes of one expansion, in order, and room for the copy
    // that reads a string eight bytes at a time.
    uint8_t stack[ALZW_SLOTS + 1 + ALZW_COPY_STEP];
    uint8_t window[ALZW_WINDOW];    // 1 for each recent reference, 0 for a literal
};

constexpr int ALZW_DAMAGED = -1;

// Collects the string of slot sym (0 < sym <= top_slot): its suffixes into
// the top of t->stack, filled downwards so that they stand in the string's
// own order (the last suffix at t->stack[ALZW_SLOTS]), ageing every slot
// passed, its root byte into *root, and its first eight bytes, root
// included, into *head (lowest first, zero past the string's end), so that
// a short string leaves in one store without being read back from the
// stack. Below the suffixes there is always room for the root, so that the
// whole string can leave as one span. Returns the number of suffixes, or
// ALZW_DAMAGED when the chain reaches a slot above top_slot (never defined,
// or outside 1..7935) or runs past ALZW_SLOTS steps, which without a loop
// it cannot: then nothing may be written for the symbol. Reads only slots
// 1..top_slot and writes at most ALZW_SLOTS stack bytes.
inline int alzw_collect(alzw_tables *t, int16_t sym, uint16_t top_slot, uint8_t *root, uint64_t *head)
{
    const int16_t top = static_cast<int16_t>(top_slot);
    int16_t s = sym;
    unsigned sp = ALZW_SLOTS + 1; // next free place, counting down
    uint64_t bytes = 0;
    // One range test for both ends: 1..top_slot.
    while (static_cast<uint16_t>(s - 1) < static_cast<uint16_t>(top)) {
        if (sp == 1)
            return ALZW_DAMAGED;
        t->age[s] = ALZW_AGE_USED;
        const uint8_t c = t->suffix[s];
        t->stack[--sp] = c;
        bytes = bytes << ALZW_BYTE_BITS | c;
        s = t->prefix[s];
    }
    if (s > 0)
        return ALZW_DAMAGED;
    *root = static_cast<uint8_t>(~s);
    *head = bytes << ALZW_BYTE_BITS | *root;
    return static_cast<int>(ALZW_SLOTS + 1 - sp);
}

// Picks the slot that the next entry replaces once the dictionary is full,
// walking on from *pos and ageing every slot it passes. Ages are 1..4
// before every search (entries start at 2, expansions raise to 4, only this
// lowers), so the walk stops at the first slot whose age was 1, returns it
// and leaves *pos there. With no age 1 anywhere it goes the full circle,
// pos itself last, and takes the first slot it met with the smallest age
// (strictly smaller wins, so the earliest of equals); *pos is then unchanged.
//
// The walk goes eight slots at a time wherever they neither wrap nor reach
// *pos: one subtraction lowers all eight (none is 0), and the first of
// them that was 1, if any, ends it.
//
// Eight bytes lowest first whatever the machine's order (a byte swap
// around load and store on a big-endian one): the ages of the search, so
// that the lowest flag is the first slot's, and the head of a string.
SFX_FAST uint64_t alzw_load8(const uint8_t *p)
{
    uint64_t w;
    memcpy(&w, p, 8);
    if constexpr (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__)
        w = __builtin_bswap64(w);
    return w;
}

SFX_FAST void alzw_store8(uint8_t *p, uint64_t w)
{
    if constexpr (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__)
        w = __builtin_bswap64(w);
    memcpy(p, &w, 8);
}

inline uint16_t alzw_recycle(uint16_t *pos, uint8_t *age)
{
    constexpr uint64_t ONES = 0x0101010101010101ull, HIGHS = 0x8080808080808080ull;
    const uint16_t start = *pos;
    uint16_t s = start;
    do {
        // Eight at a time up to the end of the slots, or once wrapped, up
        // to just before start.
        const unsigned stop = s >= start ? ALZW_SLOTS : start - 1u;
        for (; s + 8u <= stop; s = static_cast<uint16_t>(s + 8)) {
            // Every age is at least 1, so lowering all eight borrows
            // nowhere, and each byte of age 1 becomes a 0.
            const uint64_t before = alzw_load8(age + s + 1);
            SFX_ASSERT(((before - ONES) & ~before & HIGHS) == 0);
            const uint64_t w = before - ONES;
            const uint64_t at_one = (w - ONES) & HIGHS;
            if (at_one == 0) {
                alzw_store8(age + s + 1, w);
                continue;
            }
            // The lowest flag is exact: the first slot of age 1. On a 32-bit
            // processor a 64-bit count is a library call: there the low half
            // is counted, and else the high one.
            unsigned i;
            if constexpr (sizeof(void *) == sizeof(uint64_t)) {
                i = static_cast<unsigned>(__builtin_ctzll(at_one)) / 8;
            } else {
                const auto low = static_cast<uint32_t>(at_one);
                i = low != 0 ? static_cast<unsigned>(__builtin_ctz(low)) / 8
                             : 4 + static_cast<unsigned>(__builtin_ctz(static_cast<uint32_t>(at_one >> 32))) / 8;
            }
            // Only the slots up to the chosen one are passed: those above
            // it keep their ages.
            alzw_store8(age + s + 1, w + ((ONES << 8) << (8 * i)));
            *pos = static_cast<uint16_t>(s + i + 1);
            return *pos;
        }
        s = (s == ALZW_SLOTS) ? 1 : static_cast<uint16_t>(s + 1);
        SFX_ASSERT(age[s] >= 1 && age[s] <= ALZW_AGE_USED);
        if (--age[s] == 0) {
            *pos = s;
            return s;
        }
    } while (s != start);
    // The full circle lowered every age by one: the first of the smallest.
    uint16_t chosen = 0;
    unsigned best = ALZW_AGE_ABOVE_ALL;
    do {
        s = (s == ALZW_SLOTS) ? 1 : static_cast<uint16_t>(s + 1);
        if (age[s] < best) {
            chosen = s;
            best = age[s];
        }
    } while (s != start);
    return chosen;
}

// What the learning keeps besides the dictionary: the mode window's count,
// the mode, the width, and where the entries go.
struct alzw_model {
    uint16_t hit_pos;     // the window's place for the next symbol
    int16_t hit_count;    // references among the window's symbols
    bool flagged;
    uint8_t width;
    uint16_t top_slot;    // slots 1..top_slot are defined
    uint16_t recycle_pos; // where the last recycling search stopped
};

constexpr alzw_model ALZW_MODEL_START = {0, 0, ALZW_START_FLAGGED, ALZW_START_WIDTH, 0, ALZW_RECYCLE_START};

// The step after every symbol but the first, once its expansion has aged
// the slots it passed: the window (ALZW_WINDOW bytes, zero at the start)
// counts the symbol, a reference (hit) or not, the mode follows the window,
// and the slot of the entry that follows is chosen: the next unused one,
// widening the code when the slots reach the limit of its space, or, every
// slot in use, a recycled one. The width stays when the mode changes; only
// the limit moves with the code space.
SFX_FAST uint16_t alzw_learn(alzw_model *m, uint8_t *window, uint8_t *age, bool hit)
{
    SFX_ASSERT(m->hit_pos < ALZW_WINDOW);
    m->hit_count = static_cast<int16_t>(m->hit_count - window[m->hit_pos] + hit);
    window[m->hit_pos] = hit;
    if (++m->hit_pos == ALZW_WINDOW)
        m->hit_pos = 0;
    m->flagged = m->hit_count < ALZW_FLIP;
    uint16_t slot;
    if (m->top_slot < ALZW_SLOTS) {
        slot = ++m->top_slot;
        if (slot >= alzw_limit_for(m->width, m->flagged))
            m->width++;
    } else {
        slot = alzw_recycle(&m->recycle_pos, age);
    }
    // At width 13 the limit (8192 flagged, 7936 unflagged) is above every
    // slot, so the width never grows past it.
    SFX_ASSERT(m->width <= ALZW_MAX_WIDTH);
    SFX_ASSERT(slot >= 1 && slot <= m->top_slot && m->top_slot <= ALZW_SLOTS);
    return slot;
}
