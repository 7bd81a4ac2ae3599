// The decoders' output bounds (fuzz/output_bounds.h) against the worst
// streams we know how to build: for each method, strings as long as the
// table allows, repeated as often as the packed bytes allow, through the
// run-length stage's largest gain where the method has one. Each case checks
// the exact amount written, that it stays within the bound for the packed
// bytes taken, and that the CRC returned is that of the bytes written.
#include <gtest/gtest.h>

#include <vector>

#include "decode/alzw.h"
#include "decode/crc16.h"
#include "decode/decoders.h"
#include "decode/lzw.h"
#include "decode/progress.h"
#include "decode/rle.h"
#include "fuzz/output_bounds.h"
#include "stream/bstream.h"
#include "tests/support/fake_platform.h"
#include "tests/unit/lzw_test_support.h"

// The link (-Wl,--wrap=plat_write) sends the platform's writes here.
extern "C" {
uint32_t __real_plat_write(plat_handle, const void *, uint32_t);
uint32_t __wrap_plat_write(plat_handle, const void *, uint32_t);
}

namespace {

// Writes to this handle are counted (and folded into a CRC), not kept.
plat_handle counted_handle = PLAT_NO_FILE;
uint64_t counted_bytes;
uint16_t counted_crc;

} // namespace

uint32_t __wrap_plat_write(plat_handle h, const void *buf, uint32_t n)
{
    if (h != counted_handle || counted_handle == PLAT_NO_FILE)
        return __real_plat_write(h, buf, n);
    counted_bytes += n;
    counted_crc = crc16_block(counted_crc, static_cast<const uint8_t *>(buf), n);
    return n;
}

namespace {

struct counted_run {
    uint64_t out = 0;
    int64_t taken = 0;  // packed size less packed_left: what the decoder counted
    int64_t in_pos = 0; // what it actually read
};

constexpr uint16_t BUF = 4096;

template <typename F>
counted_run run_counted(const bytes &file, int64_t packed_size, F decode)
{
    static std::vector<uint8_t> in_buf(BUF), out_buf(BUF);
    reset_program_state();
    fake.files["PACKED.IN"].data = file;
    arc_in.handle = fake_open("PACKED.IN");
    bs_init(&arc_in, in_buf.data(), BUF);
    out_file.handle = plat_create("UNPACKED.OUT", arc_in.handle, true);
    bs_init(&out_file, out_buf.data(), BUF);
    counted_handle = out_file.handle;
    counted_bytes = 0;
    counted_crc = 0;

    counted_run r;
    const uint16_t crc = decode();
    r.taken = packed_size - packed_left;
    r.in_pos = bs_tell(&arc_in);
    bs_flush(&out_file);
    r.out = counted_bytes;
    EXPECT_EQ(crc, counted_crc);
    plat_close(out_file.handle);
    plat_close(arc_in.handle);
    counted_handle = PLAT_NO_FILE;
    out_file.handle = arc_in.handle = PLAT_NO_FILE;
    return r;
}

// What the run-length stage writes for a coded sequence, from a clear
// marker: counted, not written.
struct rle_count {
    bool marker = false;
    uint64_t out = 0;
    void feed(uint8_t b)
    {
        if (!marker) {
            if (b == RLE_MARKER)
                marker = true;
            else
                out++;
            return;
        }
        marker = false;
        out += b == 0 ? 1 : b - 1u;
    }
};

TEST(OutputBounds, StoredWritesAtMostWhatTheFileHolds)
{
    struct { int64_t file; uint32_t packed_size; } cases[] = {
        {0, 0}, {0, 0xFFFFFFFFu}, {1000, 0xFFFFFFFFu}, {1000, 999}, {70000, 70000}, {70000, 0x80000000u},
    };
    for (const auto &c : cases) {
        const bytes file(static_cast<size_t>(c.file), 0x5A);
        counted_run r = run_counted(file, c.packed_size, [&] { return stored_copy(c.packed_size); });
        const uint64_t want = std::min<uint64_t>(c.file, c.packed_size);
        EXPECT_EQ(r.out, want) << c.file << " " << c.packed_size;
        EXPECT_EQ(r.in_pos, static_cast<int64_t>(want));
        EXPECT_LE(r.out, stored_output_bound(r.in_pos));
    }
}

// Method 9: one literal, then every code the one about to be made, so that
// each string is one byte longer than the last, up to the full table (the
// string of 8191 is 7936 bytes); then that longest code over and over at
// 13 bits. This is the most a valid table can spell per code.
TEST(OutputBounds, Lzw9LongestStringsRepeated)
{
    code_stream s(LZW_WIDEST);
    s.code('a');
    uint64_t want = 1;
    while (s.next_code < LZW_TABLE_SIZE) {
        want += s.next_code - LZW_FIRST_ENTRY + 2;
        s.code(s.next_code);
    }
    const unsigned longest = LZW_TABLE_SIZE - 1;
    const unsigned repeats = 3000;
    for (unsigned i = 0; i < repeats; i++)
        s.code(longest);
    want += uint64_t{repeats} * (LZW_TABLE_SIZE - LZW_FIRST_ENTRY + 1);
    const bytes packed = s.finish();

    const int32_t size = static_cast<int32_t>(packed.size());
    counted_run r = run_counted(packed, size, [&] { return lzw_decode(size, DECODER_LZW13); });
    EXPECT_EQ(r.taken, size);
    EXPECT_EQ(r.out, want);
    EXPECT_LE(r.out, lzw9_output_bound(r.taken));
    // The repeated tail alone comes to 7936 bytes per 13 bits: more than half
    // of the bound's 8192 bytes per packed byte.
    EXPECT_GT(r.out, lzw9_output_bound(r.taken) / 4);
}

// Method 8: strings of marker and count pairs, 0x90 0xFF, each pair 254
// bytes after the run-length stage, the most it gives. A string grows by a
// pair every three codes: send it, send the code about to be made (the
// string and its own first byte, 0x90), then the literal 0xFF.
TEST(OutputBounds, Lzw8MarkerCountStringsRepeated)
{
    code_stream s(LZW_WIDEST);
    bytes coded;
    auto literal = [&](uint8_t b) {
        s.code(b);
        coded.push_back(b);
    };
    std::vector<uint8_t> t = {RLE_MARKER, 0xFF};
    literal(RLE_MARKER);
    literal(0xFF); // entry 257: 0x90 0xFF
    unsigned t_code = LZW_FIRST_ENTRY;
    const size_t target_len = 800;
    while (t.size() < target_len) {
        s.code(t_code);
        coded.insert(coded.end(), t.begin(), t.end());
        const unsigned u_code = s.next_code; // t + 0x90
        s.code(u_code);
        coded.insert(coded.end(), t.begin(), t.end());
        coded.push_back(RLE_MARKER);
        t_code = s.next_code; // t + 0x90 0xFF
        literal(0xFF);
        t.push_back(RLE_MARKER);
        t.push_back(0xFF);
    }
    for (int i = 0; i < 300; i++) {
        s.code(t_code);
        coded.insert(coded.end(), t.begin(), t.end());
    }
    bytes packed = {static_cast<uint8_t>(LZW_WIDEST)};
    const bytes codes = s.finish();
    packed.insert(packed.end(), codes.begin(), codes.end());

    rle_count want;
    for (uint8_t b : coded)
        want.feed(b);
    const int32_t size = static_cast<int32_t>(packed.size());
    counted_run r = run_counted(packed, size, [&] { return lzw_decode(size, DECODER_LZW_RLE); });
    EXPECT_EQ(r.taken, size);
    EXPECT_EQ(r.out, want.out);
    EXPECT_LE(r.out, lzw8_output_bound(r.taken));
}

// A method-10 stream written symbol by symbol with the decoder's own
// learning step (the mode, the width and the recycled slot), so that every
// symbol is written in the syntax and width the decoder will read it with.
// It counts the coded bytes each symbol expands to.
struct alzw_writer {
    bytes data;
    uint64_t acc = 0;
    int acc_bits = 0;
    uint8_t window[ALZW_WINDOW] = {};
    alzw_model m = ALZW_MODEL_START;
    std::vector<int16_t> prefix = std::vector<int16_t>(ALZW_SLOTS + 1, 0);
    std::vector<uint8_t> age = std::vector<uint8_t>(ALZW_SLOTS + 1, 0);
    std::vector<uint32_t> len = std::vector<uint32_t>(ALZW_SLOTS + 1, 0);
    int16_t prev = 0;
    uint64_t coded = 0;
    uint16_t last_slot = 0; // where the last entry went

    static int16_t lit(uint8_t b) { return static_cast<int16_t>(-1 - b); }

    void bits(unsigned v, int n)
    {
        acc |= static_cast<uint64_t>(v & ((1u << n) - 1)) << acc_bits;
        acc_bits += n;
        while (acc_bits >= 8) {
            data.push_back(static_cast<uint8_t>(acc));
            acc >>= 8;
            acc_bits -= 8;
        }
    }
    void first(uint8_t b)
    {
        bits(0, 1);
        bits(b, 8);
        coded++;
        prev = lit(b);
    }
    void symbol(int16_t sym)
    {
        const uint8_t b = static_cast<uint8_t>(-1 - sym);
        if (m.flagged) {
            bits(sym > 0, 1);
            bits(sym > 0 ? static_cast<unsigned>(sym) : b, sym > 0 ? m.width : ALZW_LITERAL_BITS);
        } else {
            bits(sym > 0 ? sym + ALZW_UNFLAGGED_BASE : 255u - b, m.width);
        }
        uint32_t l = 1;
        for (int16_t s = sym; s > 0; s = prefix[s]) {
            age[s] = ALZW_AGE_USED;
            l++;
        }
        coded += l;
        const uint16_t slot = alzw_learn(&m, window, age.data(), sym > 0);
        prefix[slot] = prev;
        age[slot] = ALZW_AGE_NEW;
        len[slot] = (prev > 0 ? len[prev] : 1) + 1;
        last_slot = slot;
        prev = sym;
    }
    bytes finish() const
    {
        bytes r = data;
        if (acc_bits > 0)
            r.push_back(static_cast<uint8_t>(acc));
        return r;
    }
};

// Method 10: a root, then every symbol the slot defined last, so that the
// longest string grows by one every two symbols until the dictionary is
// full; then the longest slot over and over, in unflagged mode at 13 bits,
// while the entries it makes recycle other slots.
uint16_t build_longest_chain(alzw_writer *w, uint8_t root, uint16_t up_to)
{
    w->first(root);
    w->symbol(alzw_writer::lit(root));
    uint16_t longest = 0;
    while (w->m.top_slot < up_to) {
        w->symbol(static_cast<int16_t>(w->m.top_slot));
        if (longest == 0 || w->len[w->last_slot] > w->len[longest])
            longest = w->last_slot;
    }
    return longest;
}

TEST(OutputBounds, AlzwLongestStringsRepeatedOnAFullDictionary)
{
    alzw_writer w;
    const uint16_t longest = build_longest_chain(&w, 'a', ALZW_SLOTS);
    ASSERT_FALSE(w.m.flagged);
    ASSERT_EQ(w.m.width, ALZW_MAX_WIDTH);
    const uint32_t longest_len = w.len[longest];
    EXPECT_GT(longest_len, 3900u);
    const uint64_t before = w.coded;
    const int repeats = 3000;
    for (int i = 0; i < repeats; i++)
        w.symbol(static_cast<int16_t>(longest));
    // The longest string's own slots are passed, and so aged to 4, at every
    // repeat: no search between two repeats takes one of them.
    EXPECT_EQ(w.coded - before, uint64_t{longest_len} * repeats);
    const bytes packed = w.finish();

    const uint32_t size = static_cast<uint32_t>(packed.size());
    counted_run r = run_counted(packed, size, [&] { return alzw_decode(size); });
    EXPECT_EQ(r.taken, static_cast<int64_t>(size));
    EXPECT_EQ(r.out, w.coded); // letters only: the run-length stage passes them
    EXPECT_LE(r.out, alzw_coded_bound(r.taken));
    EXPECT_LE(r.out, alzw_output_bound(r.taken));
}

// Method 10 with strings of markers only: every two bytes are a marker and
// the count 144, which repeats the last ordinary byte 143 times.
TEST(OutputBounds, AlzwMarkerStringsThroughTheRunLengthStage)
{
    alzw_writer w;
    const uint16_t longest = build_longest_chain(&w, RLE_MARKER, 1000);
    for (int i = 0; i < 300; i++)
        w.symbol(static_cast<int16_t>(longest));
    const bytes packed = w.finish();

    const uint32_t size = static_cast<uint32_t>(packed.size());
    counted_run r = run_counted(packed, size, [&] { return alzw_decode(size); });
    EXPECT_EQ(r.out, w.coded / 2 * (RLE_MARKER - 1u));
    EXPECT_LE(r.out, alzw_output_bound(r.taken));
}

// Method 10 past the end of the file: a two-byte file whose header claims
// far more. The symbol in progress is finished with one bits and decoding
// stops there, whatever the claim: the work is bounded by the file, and the
// platform is asked for more only once.
TEST(OutputBounds, AlzwPastTheEndOfTheFileStopsThere)
{
    const bytes file = {0x82, 0x08};
    for (uint32_t size : {2u, 100u, 5000u, 300000u, 0x7FFFFFFFu}) {
        SCOPED_TRACE(size);
        counted_run r = run_counted(file, size, [&] { return alzw_decode(size); });
        EXPECT_LE(r.taken, 3);
        EXPECT_EQ(r.in_pos, 2);
        EXPECT_GE(r.out, 1u);
        EXPECT_LE(r.out, 2u);
        EXPECT_LE(r.out, alzw_output_bound(r.taken));
        // One read that brought the two bytes, one that met the end.
        EXPECT_LE(fake.counts.reads, 2u);
    }
}

} // namespace
