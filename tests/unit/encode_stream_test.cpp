// The encoders fed block by block, as sfxmake feeds them a file: whatever
// the blocks, the packed bytes are those of the whole input in one go, so
// that a member's bytes never depend on how its file was read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decode/rle.h"
#include "maker/alzw_encode.h"
#include "maker/encoders.h"
#include "maker/lzw_encode.h"
#include "tests/support/data.h"

namespace {

using bytes = std::vector<uint8_t>;

struct shape {
    const char *what;
    bytes data;
};

std::vector<shape> shapes()
{
    using namespace test_data;
    std::vector<shape> all = {
        {"empty", {}},
        {"one byte", {0x41}},
        {"one marker", {RLE_MARKER}},
        {"text", text(200000, 3)},
        {"runs", runs(60000, 4, {4, 'A', 600, 5, 255, 7})},
        {"records", records(120000, 5)},
        // Past the tables' fill, with clears and recycled slots.
        {"noise then text", cat({noise(70000, 6), text(150000, 7)})},
        {"all markers", bytes(1000, RLE_MARKER)},
    };
    // Odd and even runs of the marker at the very end, after texts of
    // lengths that end their last symbol at every bit of a byte: how the
    // adaptive encoder stops depends on the last bytes of the whole input.
    static const char *const MARKERS[] = {"", "1 marker", "2 markers", "3 markers", "4 markers"};
    for (size_t len = 3000; len < 3008; len++)
        for (size_t m = 1; m <= 4; m++)
            all.push_back({MARKERS[m], cat({text(len, 8), bytes(m, RLE_MARKER)})});
    // Coded runs of 'a' and then 'a' and markers: the last symbol is often
    // a short reference that ends in a marker, and an odd run of them ends
    // the input on a marker still waiting for its count.
    for (unsigned k = 1; k <= 40; k++) {
        bytes coded;
        for (unsigned i = 0; i < k; i++)
            coded.insert(coded.end(), {'a', RLE_MARKER, static_cast<uint8_t>(2 + i % 4)});
        for (size_t m = 1; m <= 4; m++)
            all.push_back({MARKERS[m], cat({coded, {'a'}, bytes(m, RLE_MARKER)})});
    }
    return all;
}

// Block sizes, used in turn until the input is taken: 0 included, since a
// reader may hand over an empty block.
const std::vector<std::vector<size_t>> SCHEDULES = {
    {1}, {2, 0, 3}, {13}, {4096}, {65536}, {7, 1000, 1, 255, 33333},
};

template <typename Feed>
bytes fed_in_blocks(const bytes &data, const std::vector<size_t> &schedule, Feed feed)
{
    bytes out;
    size_t at = 0;
    for (size_t k = 0; at < data.size(); k++) {
        size_t n = schedule[k % schedule.size()];
        if (n > data.size() - at)
            n = data.size() - at;
        feed(data.data() + at, n, &out);
        at += n;
    }
    return out;
}

TEST(EncodeStream, BlocksGiveTheBytesOfTheWholeInput)
{
    for (const shape &s : shapes()) {
        for (const std::vector<size_t> &schedule : SCHEDULES) {
            SCOPED_TRACE(std::string(s.what) + ", first block " + std::to_string(schedule[0]));
            {
                rle_stream r;
                bytes out = fed_in_blocks(s.data, schedule, [&](const uint8_t *p, size_t n, bytes *o) {
                    rle_feed(&r, p, n, o);
                });
                rle_finish(&r, &out);
                EXPECT_EQ(out, rle_encode(s.data)) << "run-length coding";
            }
            for (int width : {9, 12, 13}) {
                lzw_stream z(width == 13, width);
                bytes out = fed_in_blocks(s.data, schedule, [&](const uint8_t *p, size_t n, bytes *o) {
                    lzw_feed(&z, p, n, o);
                });
                lzw_encode_stats st_blocks, st_whole;
                lzw_finish(&z, &out, &st_blocks);
                EXPECT_EQ(out, lzw_encode(s.data, width == 13, width, &st_whole)) << "LZW width " << width;
                EXPECT_EQ(st_blocks.clears, st_whole.clears);
            }
            {
                alzw_stream z;
                bytes out = fed_in_blocks(s.data, schedule, [&](const uint8_t *p, size_t n, bytes *o) {
                    alzw_feed(&z, p, n, o);
                });
                alzw_encode_stats st_blocks, st_whole;
                alzw_finish(&z, &out, &st_blocks);
                EXPECT_EQ(out, alzw_encode(s.data, &st_whole)) << "adaptive LZW";
                EXPECT_EQ(st_blocks.symbols, st_whole.symbols);
                EXPECT_EQ(st_blocks.end_code, st_whole.end_code);
                EXPECT_EQ(st_blocks.stop_marker, st_whole.stop_marker);
            }
            for (int method : {METHOD_STORED, METHOD_LZW_RLE, METHOD_LZW13, METHOD_ALZW}) {
                method_stream m;
                ASSERT_TRUE(method_open(&m, method));
                bytes out = fed_in_blocks(s.data, schedule, [&](const uint8_t *p, size_t n, bytes *o) {
                    method_feed(&m, p, n, o);
                });
                method_finish(&m, &out);
                bytes whole;
                if (method == METHOD_STORED)
                    whole = s.data;
                else
                    ASSERT_TRUE(encode_method(method, s.data, &whole));
                EXPECT_EQ(out, whole) << "method " << method;
            }
        }
    }
}

} // namespace
