// LZW encoder for methods 8 and 9: the exact inverse of the stub's decoder.
//
// The encoder runs a copy of the decoder's bookkeeping (next_code, width,
// width top) beside its own dictionary. The decoder makes each entry one code
// later than the encoder does (it learns an entry's last byte only from the
// code after it), and not at all for the member's first code; it also makes
// a dummy entry in slot 256 after a clear. Mirroring that keeps the two in
// step: the encoder writes every code at the width the decoder will read it
// with, and ends a chunk exactly where the decoder drops the rest of one.
#include "maker/lzw_encode.h"

#include <memory>
#include <stdexcept>
#include <vector>

#include "decode/lzw.h"

namespace {

// Once the table is full, the cost in bits per input byte since the table
// was started (member start or last clear) is taken every RATIO_CHECK input
// bytes; when it has risen since the check before, the table no longer fits
// the data and is cleared. (Measured on text and binaries: checks 1 KB apart
// pack a few per cent smaller than 4 KB or 8 KB.)
constexpr size_t RATIO_CHECK = 1024;

// Codes, lowest bit first, in chunks of `width` bytes (eight codes). A chunk
// that the decoder cuts short is padded to its full size, because the decoder
// reads every chunk but the last whole. The open chunk is held here until it
// ends, so that everything in out is final.
struct chunk_writer {
    byte_vec *out = nullptr;
    uint32_t acc = 0;
    int acc_bits = 0;
    int width = 0;         // of the open chunk; 0: none open
    unsigned in_chunk = 0;
    uint8_t chunk[LZW_WIDEST] = {}; // eight codes of `width` bits fill `width` bytes
    unsigned chunk_len = 0;
    uint64_t bits = 0;     // code bits written in all, for the ratio

    void put(unsigned code, int w)
    {
        if (width != 0 && (w != width || in_chunk == LZW_CODES_PER_CHUNK))
            end_chunk();
        if (width == 0)
            width = w;
        acc |= code << acc_bits;
        acc_bits += w;
        while (acc_bits >= 8) {
            chunk[chunk_len++] = static_cast<uint8_t>(acc);
            acc >>= 8;
            acc_bits -= 8;
        }
        in_chunk++;
        bits += static_cast<unsigned>(w);
    }
    void flush_bits()
    {
        if (acc_bits > 0)
            chunk[chunk_len++] = static_cast<uint8_t>(acc);
        acc = 0;
        acc_bits = 0;
    }
    // The decoder starts a new chunk at the next code: pad this one.
    void end_chunk()
    {
        if (width == 0)
            return;
        flush_bits();
        out->insert(out->end(), chunk, chunk + chunk_len);
        out->insert(out->end(), static_cast<size_t>(width) - chunk_len, 0);
        chunk_len = 0;
        width = 0;
        in_chunk = 0;
    }
    // The member's last chunk stays short: padding would read as codes.
    void finish()
    {
        flush_bits();
        out->insert(out->end(), chunk, chunk + chunk_len);
        chunk_len = 0;
        width = 0;
        in_chunk = 0;
    }
};

// The encoder's dictionary: (prefix code, byte) -> code, open addressing.
struct dictionary {
    static constexpr int SLOT_BITS = LZW_WIDEST + 1; // twice the largest table
    static constexpr unsigned SLOTS = 1u << SLOT_BITS;
    std::vector<uint32_t> key;  // prefix << 8 | byte, plus 1; 0: empty
    std::vector<uint16_t> code;

    dictionary() : key(SLOTS, 0), code(SLOTS, 0) {}
    void clear() { std::fill(key.begin(), key.end(), 0); }
    static unsigned slot_of(uint32_t k) { return (k * 2654435761u) >> (32 - SLOT_BITS); }
    // The code of (prefix, byte), or -1; *at is where it would go.
    int find(unsigned prefix, uint8_t byte, unsigned *at) const
    {
        uint32_t k = ((prefix << 8) | byte) + 1;
        unsigned s = slot_of(k);
        while (key[s] != 0) {
            if (key[s] == k)
                return code[s];
            s = (s + 1) & (SLOTS - 1);
        }
        *at = s;
        return -1;
    }
    void add(unsigned at, unsigned prefix, uint8_t byte, unsigned c)
    {
        key[at] = ((prefix << 8) | byte) + 1;
        code[at] = static_cast<uint16_t>(c);
    }
};

struct encoder {
    chunk_writer sink;
    lzw_encode_stats st;
    int max_width;
    unsigned table_end;
    // The decoder's view.
    unsigned dec_next = LZW_FIRST_ENTRY;
    int dec_width = LZW_FIRST_WIDTH;
    unsigned dec_top = (1u << LZW_FIRST_WIDTH) - 1;
    bool first_code = true;
    // The encoder's own.
    dictionary dict;
    unsigned enc_next = LZW_FIRST_ENTRY;

    // Writes a code and then does what the decoder does after reading it.
    void put_code(unsigned code)
    {
        sink.put(code, dec_width);
        st.codes++;
        if (first_code) {
            first_code = false; // the member's first code makes no entry
            return;
        }
        if (dec_next >= table_end)
            return;
        dec_next++;
        if (dec_next > dec_top) {
            sink.end_chunk();
            dec_width++;
            dec_top = dec_width == max_width ? table_end : (1u << dec_width) - 1;
            st.width_steps++;
        }
    }

    void put_clear()
    {
        sink.put(LZW_CLEAR, dec_width);
        sink.end_chunk();
        st.codes++;
        st.clears++;
        dec_next = LZW_CLEAR;
        dec_width = LZW_FIRST_WIDTH;
        dec_top = (1u << LZW_FIRST_WIDTH) - 1;
        dict.clear();
        enc_next = LZW_FIRST_ENTRY;
    }
};

} // namespace

struct lzw_state {
    encoder e;
    bool method9;
    bool may_clear;
    bool head_written = false;
    bool started = false;
    unsigned w = 0;           // the code of the string matched so far
    uint64_t pos = 0;         // input bytes taken
    // Where the table was started, in input bytes and code bits; where the
    // last check was made, and the cost it found (0: none yet).
    uint64_t table_from = 0;
    uint64_t table_bits_from = 0;
    uint64_t checked_at = 0;
    uint64_t last_cost = 0;

    void begin(byte_vec *out)
    {
        e.sink.out = out;
        if (!head_written && !method9)
            out->push_back(static_cast<uint8_t>(e.max_width));
        head_written = true;
    }
};

lzw_stream::lzw_stream(bool method9, int max_width)
{
    if (method9)
        max_width = LZW_WIDEST;
    if (max_width < 0 || max_width > LZW_WIDEST)
        throw std::invalid_argument("LZW code width must be 0..13");
    s = std::make_unique<lzw_state>();
    s->method9 = method9;
    s->e.max_width = max_width;
    s->e.table_end = 1u << max_width;
    // Below 9 bits no entry is ever made, so a clear could gain nothing.
    s->may_clear = s->e.table_end > LZW_FIRST_ENTRY;
}

lzw_stream::~lzw_stream() = default;

void lzw_feed(lzw_stream *z, const uint8_t *data, size_t n, byte_vec *out)
{
    lzw_state &s = *z->s;
    s.begin(out);
    encoder &e = s.e;
    size_t k = 0;
    if (!s.started) {
        if (n == 0)
            return;
        s.started = true;
        s.w = data[0];
        s.pos = 1;
        k = 1;
    }
    unsigned w = s.w;
    uint64_t i = s.pos;
    for (; k < n; k++, i++) {
        const uint8_t c = data[k];
        unsigned at = 0;
        int hit = e.dict.find(w, c, &at);
        if (hit >= 0) {
            w = static_cast<unsigned>(hit);
            continue;
        }
        e.put_code(w);
        if (e.enc_next < e.table_end) {
            e.dict.add(at, w, c, e.enc_next++);
            if (e.enc_next == e.table_end) {
                e.st.table_fills++;
                s.checked_at = i;
                s.last_cost = 0;
            }
        } else if (s.may_clear && i - s.checked_at >= RATIO_CHECK) {
            // Bits per input byte since the table was started, in 1/1024ths.
            uint64_t cost = ((e.sink.bits - s.table_bits_from) << 10) / (i - s.table_from);
            s.checked_at = i;
            if (s.last_cost != 0 && cost > s.last_cost) {
                // The byte that missed begins the first code after it.
                e.put_clear();
                s.table_from = i;
                s.table_bits_from = e.sink.bits;
            } else {
                s.last_cost = cost;
            }
        }
        w = c;
    }
    s.w = w;
    s.pos = i;
}

void lzw_finish(lzw_stream *z, byte_vec *out, lzw_encode_stats *stats)
{
    lzw_state &s = *z->s;
    s.begin(out);
    if (s.started)
        s.e.put_code(s.w);
    s.started = false;
    s.e.sink.finish();
    if (stats != nullptr)
        *stats = s.e.st;
}

byte_vec lzw_encode(const byte_vec &input, bool method9, int max_width, lzw_encode_stats *stats)
{
    lzw_stream z(method9, max_width);
    byte_vec out;
    out.reserve(input.size() / 2 + 16);
    lzw_feed(&z, input.data(), input.size(), &out);
    lzw_finish(&z, &out, stats);
    return out;
}
