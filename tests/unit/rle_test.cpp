// The run-length stage and its encoder.
#include <gtest/gtest.h>

#include <random>

#include "decode/rle.h"
#include "maker/encoders.h"
#include "tests/unit/lzw_test_support.h"
#include "tests/support/data.h"

namespace {

using test_data::cat;

constexpr uint8_t A = 'A';
constexpr uint8_t M = 0x90;

// How the coded bytes reach the stage: one call per byte, or spans. The
// split spans cut between a marker and its count.
enum class feed { bytes, one_span, split_spans };

// Feeds coded bytes through the stage as one member, the way a decoder does.
decode_result expand(const bytes &coded, feed how = feed::bytes)
{
    return run_decoder({}, [&] {
        emit_start();
        rle_marker = false;
        const uint8_t *p = coded.data(), *end = p + coded.size();
        switch (how) {
        case feed::bytes:
            for (; p != end; p++)
                rle_expand(*p);
            break;
        case feed::one_span:
            rle_expand_span(p, end);
            break;
        case feed::split_spans:
            for (; p != end; p++)
                rle_expand_span(p, p + 1);
            break;
        }
        return emit_finish();
    });
}

bytes rep(uint8_t b, size_t n) { return bytes(n, b); }

struct rle_case {
    const char *what;
    bytes coded;
    bytes expanded;
};

TEST(RleExpand, CodedBytesExpandAsTheStageDefines)
{
    const rle_case cases[] = {
        {"zero count is a literal marker", {A, M, 0x00}, {A, M}},
        {"count 1 adds nothing", {A, M, 0x01}, {A}},
        {"count 5", {A, M, 0x05}, rep(A, 5)},
        {"count 255", {A, M, 0xFF}, rep(A, 255)},
        {"a marker as count is 144", {A, M, M}, rep(A, 144)},
        {"two counts in a row", {A, M, 0x03, M, 0x02}, rep(A, 4)},
        {"a literal marker never becomes the repeated byte", {A, M, 0x00, M, 0x03}, {A, M, A, A}},
        {"a trailing marker writes nothing", {A, 'B', M}, {A, 'B'}},
        {"plain bytes pass", {0x00, 0x01, 0xFF, 0x8F, 0x91}, {0x00, 0x01, 0xFF, 0x8F, 0x91}},
        {"zero byte runs", {0x00, M, 0x04}, rep(0, 4)},
    };
    fake_reset();
    for (const rle_case &c : cases) {
        for (feed how : {feed::bytes, feed::one_span, feed::split_spans}) {
            SCOPED_TRACE(std::string(c.what) + ", feed " + std::to_string(static_cast<int>(how)));
            decode_result r = expand(c.coded, how);
            EXPECT_EQ(r.out, c.expanded);
            // Only written bytes enter the CRC; marker and count never do.
            EXPECT_EQ(r.crc, crc_of(c.expanded));
        }
    }
}

TEST(RleExpand, LastOrdinaryByteCarriesIntoTheNextMember)
{
    fake_reset();
    expand({'x', 'Q', M, 0x00});
    // The next member's first count repeats the Q, not the literal marker.
    EXPECT_EQ(expand({M, 0x04}).out, rep('Q', 3));
    expand({'x', 'R', M, 0x00}, feed::one_span);
    EXPECT_EQ(expand({M, 0x04}, feed::one_span).out, rep('R', 3));
    // Program start is modelled by rle_last at its initial value 0.
    rle_last = 0;
    EXPECT_EQ(expand({M, 0x04}).out, rep(0, 3));
}

// The encoder's output must expand to its input exactly; the inputs stress
// the cases where a careless coder goes wrong.
TEST(RleEncode, RoundTripsThroughTheStage)
{
    fake_reset();
    std::mt19937 rng(1234);
    std::vector<bytes> inputs = {
        {},
        {A},
        {M},
        rep(A, 2),
        rep(A, 3),
        rep(A, 255),
        rep(A, 256),
        rep(A, 257),
        rep(A, 258),
        rep(A, 144), // the count byte equals the marker
        rep(A, 1000),
        rep(M, 1),
        rep(M, 2),
        rep(M, 300), // 0x90 runs cannot use a count
        cat({rep(A, 5), rep(M, 4), rep(A, 5)}),
        cat({{A}, rep(M, 1), rep(A, 3)}), // a run right after a literal marker
        cat({rep(M, 3), rep(0, 10)}),
        rep(0, 600),
    };
    // Random data rich in runs and markers.
    for (int k = 0; k < 20; k++) {
        bytes v;
        size_t len = rng() % 3000;
        while (v.size() < len) {
            uint8_t b = (rng() % 4 == 0) ? M : static_cast<uint8_t>(rng() % 4);
            size_t run = (rng() % 5 == 0) ? rng() % 600 : 1 + rng() % 3;
            v.insert(v.end(), run, b);
        }
        inputs.push_back(v);
    }
    for (size_t i = 0; i < inputs.size(); i++) {
        SCOPED_TRACE(i);
        // A stale rle_last from an earlier member must not matter.
        rle_last = 0x55;
        bytes coded = rle_encode(inputs[i]);
        EXPECT_EQ(expand(coded).out, inputs[i]);
    }
}

TEST(RleEncode, CodesRunsAndMarkersCompactly)
{
    EXPECT_EQ(rle_encode(rep(A, 2)), rep(A, 2));
    EXPECT_EQ(rle_encode(rep(A, 3)), (bytes{A, M, 3}));
    EXPECT_EQ(rle_encode(rep(A, 144)), (bytes{A, M, M}));
    EXPECT_EQ(rle_encode(rep(A, 256)), (bytes{A, M, 255, A}));
    EXPECT_EQ(rle_encode(rep(A, 600)), (bytes{A, M, 255, A, M, 255, A, M, 90}));
    EXPECT_EQ(rle_encode(rep(M, 3)), (bytes{M, 0, M, 0, M, 0}));
}

} // namespace
