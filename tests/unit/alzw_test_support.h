// Shared pieces of the method 10 tests: running the decoder against
// in-memory files, writing symbol streams bit by bit, and a plain model of
// the dictionary that says what a stream of symbols must decode to.
//
// The model knows strings only: each entry is the previous symbol's string
// structure extended by the current symbol's first byte, a reference above
// the highest defined slot is the byte 0xFF. Modes, widths, the window and
// the ages are not modelled; the tests spell them out from the format's
// tables, so that a decoder that gets them wrong misreads the stream.
#pragma once

#include <stdint.h>

#include <bit>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decode/crc16.h"
#include "decode/decoders.h"
#include "decode/progress.h"
#include "decode/rle.h"
#include "stream/bstream.h"
#include "tests/support/decoder_run.h"
#include "tests/support/fake_platform.h"

namespace alzw_test {

using bytes = std::vector<uint8_t>;

constexpr int SLOTS = 7935;
using decoded = decode_result;

// Runs alzw_decode over `file` with the given packed size. rle_last is set
// to `rle_last_before` first (it carries over between members).
inline decoded run_alzw(const bytes &file, uint32_t packed_size, uint8_t rle_last_before = 0)
{
    rle_last = rle_last_before;
    rle_marker = true; // the decoder must clear it
    return run_decoder(file, [packed_size] { return alzw_decode(packed_size); });
}

// Code widths straight from the format's growth table.
// Flagged, never switched: the fewest bits (at least 1) that hold top_slot.
inline int flagged_width(int top_slot)
{
    return top_slot == 0 ? 1 : static_cast<int>(std::bit_width(static_cast<unsigned>(top_slot)));
}
// Unflagged, after a switch made once top_slot had passed 255.
inline int unflagged_width(int top_slot)
{
    return top_slot < 768 ? 10 : top_slot < 1792 ? 11 : top_slot < 3840 ? 12 : 13;
}

inline int16_t lit(uint8_t b) { return static_cast<int16_t>(-1 - b); }

// The string dictionary as a stream of symbols builds it.
struct model {
    std::vector<int> prefix = std::vector<int>(SLOTS + 1, 0);
    std::vector<uint8_t> suffix = std::vector<uint8_t>(SLOTS + 1, 0);
    int top = 0;
    int prev = 0;
    bytes out;

    bytes string_of(int sym) const
    {
        if (sym < 0)
            return {static_cast<uint8_t>(-1 - sym)};
        if (sym > top)
            return {0xFF};
        bytes rev;
        int s = sym;
        for (int steps = 0; s > 0; steps++) {
            if (steps > SLOTS || s > top) {
                ADD_FAILURE() << "model: slot " << sym << " is damaged";
                return {};
            }
            rev.push_back(suffix[s]);
            s = prefix[s];
        }
        rev.push_back(static_cast<uint8_t>(-1 - s));
        return bytes(rev.rbegin(), rev.rend());
    }
    void first(uint8_t b)
    {
        out.push_back(b);
        prev = lit(b);
    }
    // entry: the slot the entry goes to; 0 for the next free one.
    void next(int sym, int entry = 0)
    {
        bytes s = string_of(sym);
        out.insert(out.end(), s.begin(), s.end());
        if (entry == 0) {
            EXPECT_LT(top, SLOTS) << "model: a full dictionary needs the recycled slot";
            entry = ++top;
        }
        prefix[entry] = prev;
        suffix[entry] = s.empty() ? 0 : s[0];
        prev = sym;
    }
};

// Writes a stream symbol by symbol, lowest bit first, and keeps the model
// in step. Every writer names the width the decoder is expected to use.
struct stream {
    bytes data;
    uint64_t acc = 0;
    int acc_bits = 0;
    uint64_t bits = 0;
    model m;

    void put(unsigned v, int n)
    {
        acc |= static_cast<uint64_t>(v & ((1u << n) - 1)) << acc_bits;
        acc_bits += n;
        bits += static_cast<uint64_t>(n);
        while (acc_bits >= 8) {
            data.push_back(static_cast<uint8_t>(acc));
            acc >>= 8;
            acc_bits -= 8;
        }
    }
    // Packed bytes the decoder has fetched after the bits written so far.
    int64_t fetched() const { return static_cast<int64_t>((bits + 7) / 8); }

    void first(uint8_t b)
    {
        put(0, 1); // the skipped bit
        put(b, 8);
        m.first(b);
    }
    void lit_f(uint8_t b, int entry = 0)
    {
        put(0, 1);
        put(b, 8);
        m.next(lit(b), entry);
    }
    void ref_f(int slot, int width, int entry = 0)
    {
        put(1, 1);
        put(static_cast<unsigned>(slot), width);
        m.next(slot, entry);
    }
    void end_f(int width)
    {
        put(1, 1);
        put(0, width);
    }
    void lit_u(uint8_t b, int width, int entry = 0)
    {
        put(255u - b, width);
        m.next(lit(b), entry);
    }
    void ref_u(int slot, int width, int entry = 0)
    {
        put(static_cast<unsigned>(slot) + 256, width);
        m.next(slot, entry);
    }
    void end_u(int width) { put(256, width); }

    bytes finish() const
    {
        bytes r = data;
        if (acc_bits > 0)
            r.push_back(static_cast<uint8_t>(acc));
        return r;
    }
};

// Letters only: none is the run-length marker, so what the dictionary
// decodes is exactly what reaches the file.
inline uint8_t letter(int k) { return static_cast<uint8_t>('a' + k % 26); }

} // namespace alzw_test
