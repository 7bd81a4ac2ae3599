// The method 10 encoder, proved by the decoder: round trips of large and
// tiny inputs, exact stopping, and counts that show both modes and the
// recycling were taken.
#include <gtest/gtest.h>

#include <random>

#include "maker/alzw_encode.h"
#include "maker/encoders.h"
#include "maker/pack.h"
#include "tests/unit/alzw_test_support.h"
#include "tests/support/data.h"

using namespace alzw_test;

namespace {

constexpr size_t MB = 1 << 20;

struct round_trip {
    bytes packed;
    alzw_encode_stats st;
    decoded r;
};

// Method 10 as the maker applies it: run-length coding, then the encoder.
round_trip pack_and_unpack(const bytes &data)
{
    round_trip t;
    t.packed = alzw_encode(rle_encode(data), &t.st);
    t.r = run_alzw(t.packed, static_cast<uint32_t>(t.packed.size()));
    return t;
}

void expect_exact(const bytes &data, const round_trip &t)
{
    EXPECT_TRUE(t.r.out == data) << "sizes " << t.r.out.size() << " and " << data.size();
    EXPECT_EQ(t.r.crc, crc_of(data));
    // The decoder takes exactly the member's bytes.
    EXPECT_EQ(t.r.in_pos, static_cast<int64_t>(t.packed.size()));
    EXPECT_EQ(t.r.packed_left, 0);
    EXPECT_FALSE(t.st.end_code) << "run-length coded data never needs one";
    EXPECT_EQ(read_meter(t.r.console).cursor, 0);
}

// Large inputs of three kinds, each of which must drive the encoder through
// its own paths; a field left 0 (or -1) checks nothing.
struct large_case {
    const char *what;
    bytes (*make)(size_t n, unsigned seed);
    size_t size;
    unsigned seed;
    unsigned min_to_unflagged, min_to_flagged;
    unsigned recycled_above;
    unsigned min_full_circles;
    unsigned max_width;          // 0: any
    unsigned min_longest_match;
    bool mostly_unflagged;       // more than half the symbols unflagged
    size_t shrink;               // packed smaller than size / shrink
    int meter_steps;             // -1: any
};

TEST(AlzwEncode, LargeInputsRoundTripThroughEveryMode)
{
    const large_case cases[] = {
        {"text: unflagged mode, recycling, the widest codes", test_data::text, 4 * MB, 1,
         1, 0, 100000, 1, 13, 0, true, 3, 10},
        {"binary: switches both ways", test_data::records, 3 * MB, 2, 2, 2, 0, 0, 0, 0, false, 1, -1},
        {"repetitive: long strings", test_data::repeats, 3 * MB, 3, 0, 0, 0, 0, 0, 80, false, 8, -1},
    };
    for (const large_case &c : cases) {
        SCOPED_TRACE(c.what);
        fake_reset();
        bytes data = c.make(c.size, c.seed);
        round_trip t = pack_and_unpack(data);
        expect_exact(data, t);
        EXPECT_GE(t.st.to_unflagged, c.min_to_unflagged);
        EXPECT_GE(t.st.to_flagged, c.min_to_flagged);
        EXPECT_GT(t.st.recycled, c.recycled_above);
        EXPECT_GE(t.st.full_circles, c.min_full_circles);
        if (c.max_width != 0) {
            EXPECT_EQ(t.st.max_width, c.max_width);
        }
        EXPECT_GE(t.st.longest_match, c.min_longest_match);
        if (c.mostly_unflagged) {
            EXPECT_GT(t.st.unflagged_symbols, t.st.symbols / 2);
        }
        EXPECT_LT(t.packed.size(), data.size() / c.shrink);
        if (c.meter_steps >= 0) {
            EXPECT_EQ(read_meter(t.r.console).steps, c.meter_steps);
        }
    }
}

TEST(AlzwEncode, EmptyInputIsALoneMarker)
{
    fake_reset();
    alzw_encode_stats st;
    bytes packed = alzw_encode({}, &st);
    EXPECT_EQ(packed, (bytes{0x20, 0x01}));
    decoded r = run_alzw(packed, 2, 'K');
    EXPECT_TRUE(r.out.empty());
    EXPECT_EQ(r.crc, 0);
    EXPECT_EQ(r.in_pos, 2);
    EXPECT_EQ(rle_last, 'K') << "a member that writes nothing leaves the stage as it was";
}

TEST(AlzwEncode, TinyInputsStopExactly)
{
    fake_reset();
    std::mt19937 rng(4);
    unsigned by_marker = 0, by_count = 0;
    for (size_t n = 1; n <= 300; n++) {
        for (int kind = 0; kind < 3; kind++) {
            bytes data(n);
            for (size_t i = 0; i < n; i++)
                data[i] = kind == 0 ? static_cast<uint8_t>(rng())
                        : kind == 1 ? static_cast<uint8_t>('a' + rng() % 3)
                                    : static_cast<uint8_t>(i % 7 == 3 ? 0x90 : 'x');
            SCOPED_TRACE(testing::Message() << "length " << n << " kind " << kind);
            round_trip t = pack_and_unpack(data);
            expect_exact(data, t);
            (t.st.stop_marker ? by_marker : by_count)++;
        }
    }
    // Both ways of stopping occur: the count right after the last data
    // symbol, and after a marker added because that symbol fetched nothing.
    EXPECT_GT(by_marker, 10u);
    EXPECT_GT(by_count, 10u);
}

TEST(AlzwEncode, InputEndingOnAPendingMarkerStopsByEndCode)
{
    // Not what run-length coding makes, but the encoder takes it: the
    // pending marker writes nothing, and an added marker would be its count.
    fake_reset();
    unsigned ended = 0;
    for (unsigned k = 1; k <= 120; k++) {
        // k runs of five, then an 'a' and a marker whose count never comes:
        // the last symbol is often a short reference to "a", 0x90.
        bytes coded, want;
        for (unsigned i = 0; i < k; i++) {
            coded.insert(coded.end(), {'a', 0x90, static_cast<uint8_t>(2 + i % 4)});
            want.insert(want.end(), 2 + i % 4, 'a');
        }
        coded.insert(coded.end(), {'a', 0x90});
        want.push_back('a');
        SCOPED_TRACE(k);
        alzw_encode_stats st;
        bytes packed = alzw_encode(coded, &st);
        decoded r = run_alzw(packed, static_cast<uint32_t>(packed.size()));
        EXPECT_TRUE(r.out == want);
        EXPECT_FALSE(st.stop_marker);
        EXPECT_LE(r.in_pos, static_cast<int64_t>(packed.size()));
        EXPECT_GE(r.in_pos + 1, static_cast<int64_t>(packed.size()));
        ended += st.end_code;
    }
    EXPECT_GT(ended, 5u);
}

TEST(AlzwEncode, EveryByteValueAloneAndInPairs)
{
    fake_reset();
    for (unsigned b = 0; b < 256; b++) {
        SCOPED_TRACE(b);
        bytes one{static_cast<uint8_t>(b)};
        round_trip t = pack_and_unpack(one);
        expect_exact(one, t);
        EXPECT_EQ(t.packed.size(), b == 0x90 ? 3u : 2u);
        bytes two{static_cast<uint8_t>(b), static_cast<uint8_t>(255 - b)};
        expect_exact(two, pack_and_unpack(two));
    }
}

TEST(AlzwEncode, EncodeMethodIsTheMakersPath)
{
    fake_reset();
    bytes data = test_data::text(100000, 5);
    bytes packed;
    ASSERT_TRUE(encode_method(METHOD_ALZW, data, &packed));
    EXPECT_EQ(packed, alzw_encode(rle_encode(data)));
    EXPECT_TRUE(run_alzw(packed, static_cast<uint32_t>(packed.size())).out == data);
}

} // namespace
