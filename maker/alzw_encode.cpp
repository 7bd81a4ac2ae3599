// The method 10 encoder: greedy longest match over a dictionary that is kept
// exactly as the decoder will keep it.
//
// The decoder's dictionary is a function of the symbols alone, so the encoder
// replays every step the decoder takes after reading a symbol: the ages
// raised along each expansion, then the decoder's own learning step
// (alzw_learn: the window and the mode, the width, and the recycling search
// once the dictionary is full). Each entry is the previous symbol extended
// by the first byte of the current one, learnt one symbol late on both
// sides.
//
// Matching walks a table of children keyed by (prefix symbol, byte). Entries
// are never removed from it when a slot is recycled; instead a child is only
// believed while the slot still has that prefix and suffix. A walk from a
// literal root along believed links therefore follows exactly the chain the
// decoder will follow backwards: it only meets defined slots, never a loop,
// and never more than ALZW_SLOTS of them.
#include "maker/alzw_encode.h"

#include <string.h>

#include <memory>
#include <vector>

#include "decode/alzw.h"
#include "decode/rle.h"

namespace {

// Prefix symbols run from -256 (the literal 0xFF) up to the highest slot.
constexpr int CHILD_KEY_BIAS = 256;

// Bytes go to out as soon as they are whole.
struct bit_writer {
    byte_vec *out = nullptr;
    uint64_t acc = 0;
    unsigned acc_bits = 0;
    uint64_t total = 0; // bits written, the skipped first bit included

    void put(unsigned value, unsigned width)
    {
        acc |= static_cast<uint64_t>(value & ((1u << width) - 1)) << acc_bits;
        acc_bits += width;
        total += width;
        while (acc_bits >= 8) {
            out->push_back(static_cast<uint8_t>(acc));
            acc >>= 8;
            acc_bits -= 8;
        }
    }
    // Whole bytes, zero-padded, at least min_bytes of them in all.
    void finish(uint64_t min_bytes)
    {
        uint64_t bytes = total / 8;
        if (acc_bits > 0) {
            out->push_back(static_cast<uint8_t>(acc));
            bytes++;
        }
        acc = 0;
        acc_bits = 0;
        for (; bytes < min_bytes; bytes++)
            out->push_back(0);
    }
};

// Packed bytes the decoder has fetched once it has taken `bits` bits.
uint64_t bytes_for(uint64_t bits) { return (bits + 7) / 8; }

inline size_t child_key(int16_t prefix, uint8_t byte)
{
    return (static_cast<size_t>(prefix + CHILD_KEY_BIAS) << 8) | byte;
}

struct encoder {
    alzw_tables t{}; // only prefix, suffix, age and window are used
    std::vector<uint16_t> child; // by child_key; 0: none
    alzw_model m = ALZW_MODEL_START;
    alzw_encode_stats st;

    // Room in the child table for the children of every slot up to top:
    // no slot above the number of symbols is ever defined, so a small input
    // needs only a small part of the 4 MB table.
    void make_room(uint16_t top)
    {
        const size_t need = static_cast<size_t>(top + 1 + CHILD_KEY_BIAS) << 8;
        if (child.size() >= need)
            return;
        const size_t most = static_cast<size_t>(ALZW_SLOTS + 1 + CHILD_KEY_BIAS) << 8;
        size_t grown = child.size() * 2 > need ? child.size() * 2 : need;
        // A new table, zeroed as a block, and the old one copied in.
        std::vector<uint16_t> bigger(grown < most ? grown : most);
        if (!child.empty())
            memcpy(bigger.data(), child.data(), child.size() * sizeof child[0]);
        child.swap(bigger);
    }

    // The believed child of prefix by byte, or 0.
    uint16_t find(int16_t prefix, uint8_t byte) const
    {
        uint16_t s = child[child_key(prefix, byte)];
        if (s != 0 && t.prefix[s] == prefix && t.suffix[s] == byte)
            return s;
        return 0;
    }

    // Everything the decoder does after reading the symbol cur whose string
    // starts with first_byte, given the symbol before it.
    __attribute__((always_inline)) void after_symbol(int16_t prev, int16_t cur, uint8_t first_byte)
    {
        for (int16_t s = cur; s > 0; s = t.prefix[s])
            t.age[s] = ALZW_AGE_USED;

        const alzw_model before = m;
        const uint16_t new_slot = alzw_learn(&m, t.window, t.age, cur > 0);
        if (m.flagged != before.flagged) {
            st.mode_switches++;
            if (m.flagged)
                st.to_flagged++;
            else
                st.to_unflagged++;
        }
        if (before.top_slot < ALZW_SLOTS) {
            make_room(m.top_slot);
        } else {
            st.recycled++;
            if (m.recycle_pos == before.recycle_pos)
                st.full_circles++;
        }
        t.prefix[new_slot] = prev;
        t.suffix[new_slot] = first_byte;
        t.age[new_slot] = ALZW_AGE_NEW;
        child[child_key(prev, first_byte)] = new_slot;
        if (m.width > st.max_width)
            st.max_width = m.width;
    }

    void put_symbol(bit_writer *w, int16_t sym)
    {
        if (m.flagged) {
            if (sym > 0) {
                w->put(1, 1);
                w->put(static_cast<unsigned>(sym), m.width);
            } else {
                w->put(0, 1);
                w->put(static_cast<uint8_t>(~sym), ALZW_LITERAL_BITS);
            }
        } else {
            st.unflagged_symbols++;
            // The inverse of the decoder's one subtraction: a slot lands
            // above the base, the literal -1 - b on 255 - b below it.
            w->put(static_cast<unsigned>(sym + ALZW_UNFLAGGED_BASE), m.width);
        }
    }

    void put_end(bit_writer *w)
    {
        if (m.flagged) {
            w->put(1, 1);
            w->put(ALZW_END, m.width);
        } else {
            w->put(ALZW_UNFLAGGED_BASE, m.width);
        }
    }
};

} // namespace

struct alzw_state {
    encoder e;
    bit_writer w;
    bool started = false;   // the first literal is written
    bool in_symbol = false; // sym holds the string matched so far
    int16_t prev = 0;
    int16_t sym = 0;
    uint8_t first_byte = 0; // sym's
    unsigned match_len = 0; // sym's bytes
    uint64_t last_start = 0; // bit at which the last symbol began
    uint64_t marker_run = 0; // 0x90 bytes the input ends on so far

    // Writes sym and does what the decoder does after reading it.
    __attribute__((always_inline)) void put(int16_t s, uint8_t s_first, unsigned len)
    {
        last_start = w.total;
        e.put_symbol(&w, s);
        e.st.symbols++;
        if (s > 0)
            e.st.references++;
        if (len > e.st.longest_match)
            e.st.longest_match = len;
        e.after_symbol(prev, s, s_first);
        prev = s;
    }
};

alzw_stream::alzw_stream(uint64_t size_hint) : s(std::make_unique<alzw_state>())
{
    s->e.make_room(static_cast<uint16_t>(size_hint < ALZW_SLOTS ? size_hint : ALZW_SLOTS));
}

alzw_stream::~alzw_stream() = default;

void alzw_feed(alzw_stream *z, const uint8_t *input, size_t n, byte_vec *out)
{
    alzw_state &s = *z->s;
    encoder &e = s.e;
    s.w.out = out;
    if (n == 0)
        return;
    size_t tail = 0;
    while (tail < n && input[n - 1 - tail] == RLE_MARKER)
        tail++;
    s.marker_run = tail == n ? s.marker_run + n : tail;

    size_t i = 0;
    if (!s.started) {
        // The first symbol is a literal whose flag bit the decoder skips.
        s.w.put(0, 1);
        s.w.put(input[0], ALZW_LITERAL_BITS);
        s.prev = static_cast<int16_t>(~input[0]);
        e.st.symbols = 1;
        e.st.longest_match = 1;
        s.started = true;
        i = 1;
    }
    if (i < n && !s.in_symbol) {
        s.sym = static_cast<int16_t>(~input[i]);
        s.first_byte = input[i];
        s.match_len = 1;
        s.in_symbol = true;
        i++;
    }
    int16_t sym = s.sym;
    uint8_t first_byte = s.first_byte;
    unsigned len = s.match_len;
    while (i < n) {
        // The longest match: the symbol may go on in the next block.
        size_t j = i;
        for (; j < n; j++) {
            uint16_t found = e.find(sym, input[j]);
            if (found == 0)
                break;
            sym = static_cast<int16_t>(found);
        }
        len += static_cast<unsigned>(j - i);
        if (j == n)
            break;
        s.put(sym, first_byte, len);
        sym = static_cast<int16_t>(~input[j]);
        first_byte = input[j];
        len = 1;
        i = j + 1;
    }
    s.sym = sym;
    s.first_byte = first_byte;
    s.match_len = len;
}

void alzw_finish(alzw_stream *z, byte_vec *out, alzw_encode_stats *stats)
{
    alzw_state &s = *z->s;
    encoder &e = s.e;
    bit_writer &w = s.w;
    w.out = out;
    if (!s.started) {
        // The decoder always takes a first literal. A lone run-length marker
        // is one that writes nothing, so an empty member costs two bytes.
        w.put(0, 1);
        w.put(RLE_MARKER, ALZW_LITERAL_BITS);
        if (stats != nullptr)
            *stats = alzw_encode_stats{};
        w.finish(0);
        return;
    }
    if (s.in_symbol)
        s.put(s.sym, s.first_byte, s.match_len);
    s.in_symbol = false;

    // No symbol begins once the last packed byte has been fetched. With the
    // packed size at the last byte written, the decoder therefore stops by
    // the count right after the last symbol, provided that symbol fetched a
    // byte of its own. When it lay wholly in a byte already fetched, the
    // count would stop the decoder before it, so one more symbol follows:
    // a literal run-length marker, which writes nothing at the very end of
    // a member and, at 9 bits or more, fetches the byte at which the count
    // then stops. Only when the input itself ends on a marker waiting for
    // its count would that marker be taken as the count (an odd run of
    // markers at the end: each pair is a literal marker); an end code
    // follows instead, and the size reaches one byte past the last data
    // symbol's so that the end code is read, though perhaps not fetched.
    uint64_t min_bytes = 0;
    if (e.st.symbols > 1 && bytes_for(w.total) == bytes_for(s.last_start)) {
        const bool marker_pending = s.marker_run % 2 == 1;
        if (!marker_pending) {
            e.put_symbol(&w, static_cast<int16_t>(~RLE_MARKER));
            e.st.stop_marker = true;
        } else {
            const uint64_t data_bytes = bytes_for(w.total);
            e.put_end(&w);
            e.st.end_code = true;
            min_bytes = data_bytes + 1;
        }
    }
    if (stats != nullptr)
        *stats = e.st;
    w.finish(min_bytes);
}

byte_vec alzw_encode(const byte_vec &input, alzw_encode_stats *stats)
{
    alzw_stream z(input.size());
    byte_vec out;
    alzw_feed(&z, input.data(), input.size(), &out);
    alzw_finish(&z, &out, stats);
    return out;
}
