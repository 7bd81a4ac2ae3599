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
// reads every chunk but the last whole.
struct chunk_writer {
    byte_vec *out;
    uint32_t acc = 0;
    int acc_bits = 0;
    int width = 0;         // of the open chunk; 0: none open
    unsigned in_chunk = 0;
    size_t chunk_start = 0;
    uint64_t bits = 0;     // code bits written in all, for the ratio

    void put(unsigned code, int w)
    {
        if (width != 0 && (w != width || in_chunk == LZW_CODES_PER_CHUNK))
            end_chunk();
        if (width == 0) {
            width = w;
            chunk_start = out->size();
        }
        acc |= code << acc_bits;
        acc_bits += w;
        while (acc_bits >= 8) {
            out->push_back(static_cast<uint8_t>(acc));
            acc >>= 8;
            acc_bits -= 8;
        }
        in_chunk++;
        bits += static_cast<unsigned>(w);
    }
    void flush_bits()
    {
        if (acc_bits > 0)
            out->push_back(static_cast<uint8_t>(acc));
        acc = 0;
        acc_bits = 0;
    }
    // The decoder starts a new chunk at the next code: pad this one.
    void end_chunk()
    {
        if (width == 0)
            return;
        flush_bits();
        out->resize(chunk_start + static_cast<size_t>(width), 0);
        width = 0;
        in_chunk = 0;
    }
    // The member's last chunk stays short: padding would read as codes.
    void finish()
    {
        flush_bits();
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

byte_vec lzw_encode(const byte_vec &input, bool method9, int max_width, lzw_encode_stats *stats)
{
    if (method9)
        max_width = LZW_WIDEST;
    if (max_width < 0 || max_width > LZW_WIDEST)
        throw std::invalid_argument("LZW code width must be 0..13");

    byte_vec out;
    out.reserve(input.size() / 2 + 16);
    if (!method9)
        out.push_back(static_cast<uint8_t>(max_width));

    encoder e;
    e.sink.out = &out;
    e.max_width = max_width;
    e.table_end = 1u << max_width;
    // Below 9 bits no entry is ever made, so a clear could gain nothing.
    const bool may_clear = e.table_end > LZW_FIRST_ENTRY;

    if (!input.empty()) {
        unsigned w = input[0];
        // Where the table was started, in input bytes and code bits; where
        // the last check was made, and the cost it found (0: none yet).
        size_t table_from = 0;
        uint64_t table_bits_from = 0;
        size_t checked_at = 0;
        uint64_t last_cost = 0;
        for (size_t i = 1; i < input.size(); i++) {
            const uint8_t c = input[i];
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
                    checked_at = i;
                    last_cost = 0;
                }
            } else if (may_clear && i - checked_at >= RATIO_CHECK) {
                // Bits per input byte since the table was started, in
                // 1/1024ths.
                uint64_t cost = ((e.sink.bits - table_bits_from) << 10) / (i - table_from);
                checked_at = i;
                if (last_cost != 0 && cost > last_cost) {
                    // The byte that missed begins the first code after it.
                    e.put_clear();
                    table_from = i;
                    table_bits_from = e.sink.bits;
                } else {
                    last_cost = cost;
                }
            }
            w = c;
        }
        e.put_code(w);
    }
    e.sink.finish();
    if (stats != nullptr)
        *stats = e.st;
    return out;
}
