// The LZW encoder against the stub's decoder, and the decoder against code
// streams that no code of ours produced: those of Debian's `compress`.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "decode/decoders.h"
#include "decode/rle.h"
#include "maker/encoders.h"
#include "maker/lzw_encode.h"
#include "tests/unit/lzw_test_support.h"
#include "tests/support/data.h"
#include "tests/support/files.h"

namespace {

using test_data::cat;

// Runs of every length, a third of them of the run-length marker and a
// quarter 144 long.
const test_data::run_shape LZW_RUNS = {5, 0, 700, 3, 144, 4};

// Runs one packed stream through lzw_decode. The packed size is handed over as well, so the
// decoder knows where the input ends whatever buf_size is. A method 8 stream must start with its
// width byte; a method 9 stream is codes from its first byte.
decode_result decode(const bytes &packed, bool method9, uint16_t buf_size = TEST_BUF_SIZE)
{
    const method_decoder decoder = method9 ? DECODER_LZW13 : DECODER_LZW_RLE;
    return run_decoder(packed, [&] { return lzw_decode(static_cast<int32_t>(packed.size()), decoder); }, buf_size);
}

struct named_input {
    std::string name;
    bytes data;
};

// Method8AtEveryWidth passes over entries longer than 50000 bytes at widths below 9: the 100000
// 'z' are left out there, the 20000 markers are not. Both tests find the last entry by its name,
// so renaming it here alone would silently switch off their checks on st.
std::vector<named_input> inputs()
{
    return {
        {"empty", {}},
        {"one byte", {'x'}},
        {"one marker", {RLE_MARKER}},
        {"text", test_data::text(50000, 1)},
        {"noise", test_data::noise(40000, 2)},
        {"runs and markers", test_data::runs(60000, 3, LZW_RUNS)},
        {"all 0x90", bytes(20000, RLE_MARKER)},
        {"one long run", bytes(100000, 'z')},
        // Larger than any table, with its character changing: the table
        // fills, and the encoder must clear to keep up.
        {"mixed, table-filling", cat({test_data::text(120000, 4), test_data::noise(60000, 5), test_data::text(120000, 6), test_data::runs(40000, 7, LZW_RUNS)})},
    };
}

TEST(LzwRoundTrip, Method9)
{
    fake_reset();
    for (const named_input &in : inputs()) {
        SCOPED_TRACE(in.name);
        lzw_encode_stats st;
        bytes packed = lzw_encode(in.data, true, 13, &st);
        decode_result r = decode(packed, true);
        EXPECT_EQ(r.out, in.data);
        EXPECT_EQ(r.crc, crc_of(in.data));
        // Equal output is not enough: the decoder must also have read the packed stream to its
        // last byte, even for the empty input.
        EXPECT_EQ(r.in_pos, static_cast<int64_t>(packed.size()));
        // Proves that the input really reaches the full table and the clear code; without this,
        // smaller data would still pass the round trip.
        if (in.name == "mixed, table-filling") {
            EXPECT_GT(st.table_fills, 0u);
            EXPECT_GT(st.clears, 0u);
        }
    }
}

TEST(LzwRoundTrip, Method8AtEveryWidth)
{
    fake_reset();
    for (const named_input &in : inputs()) {
        for (int width = 0; width <= 13; width++) {
            if (width < 9 && in.data.size() > 50000)
                continue; // literals only: slow and proves nothing more
            SCOPED_TRACE(in.name + ", width " + std::to_string(width));
            lzw_encode_stats st;
            // Method 8 is two stages, run-length coding and then LZW, and decode undoes both. The
            // CRC below is therefore that of in.data, not of the run-length bytes.
            bytes packed = lzw_encode(rle_encode(in.data), false, width, &st);
            // Stops the test before packed[0] is read; even empty data must yield the width byte.
            ASSERT_FALSE(packed.empty());
            EXPECT_EQ(packed[0], width);
            decode_result r = decode(packed, false);
            EXPECT_EQ(r.out, in.data);
            EXPECT_EQ(r.crc, crc_of(in.data));
            if (in.name == "mixed, table-filling" && width >= 9) {
                EXPECT_GT(st.clears, 0u);
            }
            // Entries start at code 257, but a width of 8 ends the table at 1 << 8 = 256. No entry
            // is ever made, so the table never fills and there is nothing to clear.
            if (width < 9) {
                EXPECT_EQ(st.clears, 0u);
            }
        }
    }
}

// The code reader's chunks straddle buffer boundaries of every kind.
TEST(LzwRoundTrip, AnyBufferSize)
{
    fake_reset();
    bytes data = cat({test_data::text(30000, 8), test_data::runs(10000, 9, LZW_RUNS)});
    bytes packed9 = lzw_encode(data, true, 13);
    bytes packed8 = lzw_encode(rle_encode(data), false, 12);
    // Eight codes of w bits take w bytes, so 9 and 13 are whole chunks at the narrowest and widest
    // codes, while 1 and 2 split every chunk. Sizes must fit in 16 bits.
    for (uint16_t size : {1, 2, 9, 13, 100, 65000}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(decode(packed9, true, size).out, data);
        EXPECT_EQ(decode(packed8, false, size).out, data);
    }
}

TEST(LzwRoundTrip, EncodersThroughTheMethodDispatch)
{
    fake_reset();
    bytes data = cat({test_data::text(20000, 10), test_data::runs(5000, 11, LZW_RUNS)});
    bytes packed;
    // Takes the plain data: the dispatch has to do the run-length stage itself for method 8, or
    // decode would not give the data back.
    ASSERT_TRUE(encode_method(8, data, &packed));
    EXPECT_EQ(packed[0], 12); // the width byte we write
    EXPECT_EQ(decode(packed, false).out, data);
    // The same vector is used again, so encode_method must replace its contents, not append to
    // them.
    ASSERT_TRUE(encode_method(9, data, &packed));
    EXPECT_EQ(decode(packed, true).out, data);
    // A stream of bare literals would also round-trip, but at 9 bits or more per byte it would be
    // larger than the data.
    EXPECT_LT(packed.size(), data.size() / 2);
}

// --- Streams of Debian's `compress` -----------------------------------

// The compress header: two magic bytes and a flags byte.
constexpr size_t COMPRESS_HEADER = 3;

bool have_compress()
{
    // The shell's own lookup exits with 0 only if it finds the command.
    return std::system("command -v compress >/dev/null 2>&1") == 0;
}

// compress -bN of the data; its header is dropped.
bytes compress_body(const harness::temp_dir &dir, const bytes &data, int bits)
{
    // The names are fixed, so each call overwrites the files of the one before.
    std::filesystem::path in = dir.path("in.bin"), out = dir.path("out.Z");
    {
        // The inner block closes the stream, which flushes it, before compress reads the file.
        std::ofstream f(in, std::ios::binary);
        f.write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
    }
    // With -f the output is written even when it is no smaller than the input, as with noise.
    std::string cmd = "compress -f -c -b" + std::to_string(bits) + " < '" + in.string() + "' > '" +
        out.string() + "'";
    if (std::system(cmd.c_str()) != 0)
        ADD_FAILURE() << "compress failed: " << cmd;
    std::ifstream f(out, std::ios::binary);
    bytes z((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // Guards z[2] and the iterator arithmetic below, since a failed command does not return early.
    if (z.size() < COMPRESS_HEADER) {
        ADD_FAILURE() << "no compress header";
        return {};
    }
    // The low five bits of the flags byte are the maximum code width: 0x8D & 0x1F is 13. It is
    // checked here because the header is then dropped.
    EXPECT_EQ(z[2] & 0x1F, bits);
    return bytes(z.begin() + COMPRESS_HEADER, z.end());
}

// Every test here needs the tool and a directory for its files.
class LzwCompressStreams : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping in SetUp also keeps the test's body from running.
        if (!have_compress())
            GTEST_SKIP() << "compress (Debian package ncompress) is not in PATH";
        fake_reset();
        ASSERT_FALSE(dir.path().empty());
    }
    harness::temp_dir dir{"lzw-fixtures"};
};

std::vector<named_input> compress_inputs()
{
    return {
        {"text", test_data::text(70000, 21)},
        {"noise", test_data::noise(30000, 22)},
        {"runs and markers", test_data::runs(50000, 23, LZW_RUNS)},
        {"large, clears", cat({test_data::text(150000, 24), test_data::noise(80000, 25), test_data::text(150000, 26)})},
    };
}

TEST_F(LzwCompressStreams, Thirteen_bit_bodies_are_method_9)
{
    for (const named_input &in : compress_inputs()) {
        SCOPED_TRACE(in.name);
        bytes body = compress_body(dir, in.data, 13);
        // The body goes in unchanged, as method 9 has a fixed limit of 13 bits and no width byte.
        decode_result r = decode(body, true);
        EXPECT_EQ(r.out, in.data);
        EXPECT_EQ(r.crc, crc_of(in.data));
    }
}

TEST_F(LzwCompressStreams, Ten_to_twelve_bit_bodies_are_method_8)
{
    for (const named_input &in : compress_inputs()) {
        bytes coded = rle_encode(in.data);
        for (int bits = 10; bits <= 12; bits++) {
            SCOPED_TRACE(in.name + ", -b" + std::to_string(bits));
            // Method 8 wants the width in front of the codes, so the byte stands in for the
            // dropped header.
            bytes packed{static_cast<uint8_t>(bits)};
            bytes body = compress_body(dir, coded, bits);
            packed.insert(packed.end(), body.begin(), body.end());
            decode_result r = decode(packed, false);
            EXPECT_EQ(r.out, in.data);
            EXPECT_EQ(r.crc, crc_of(in.data));
        }
    }
}

} // namespace
