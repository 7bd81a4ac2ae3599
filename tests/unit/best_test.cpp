// The maker's default method, "best": every method is tried, the smallest
// packed data wins, and a tie goes to the simpler method (2, then 8, 9, 10).
// Empty files are stored.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "driver/archive.h"
#include "driver/stub.h"
#include "maker/encoders.h"
#include "maker/pack.h"
#include "tests/support/fake_platform.h"
#include "tests/support/stub_patch.h"
#include "tests/support/data.h"

namespace {

using bytes = std::vector<uint8_t>;

// The order carries meaning: on equal sizes the earliest entry must win, so the tie test below
// depends on this sequence. The other tests use it only as the set of candidate methods.
constexpr int ORDER[] = {METHOD_STORED, METHOD_LZW_RLE, METHOD_LZW13, METHOD_ALZW};

// Gives the size a method reaches on its own, the yardstick for the choice made by best(). Stored
// data is its own packed form, so that case never goes through encode_method.
size_t packed_size(int method, const bytes &data)
{
    if (method == METHOD_STORED)
        return data.size();
    bytes out;
    EXPECT_TRUE(encode_method(method, data, &out));
    return out.size();
}

member_record best(const bytes &data)
{
    return make_member("F.DAT", data, MAKER_METHOD_BEST, 0x5A21, 0x6000);
}

// A sample that can't be opened yields an empty vector rather than an error, which is why the test
// of winners asserts that its data isn't empty.
bytes read_sample(const char *name)
{
    std::ifstream f(std::string(SFX_SAMPLES_DIR) + "/" + name, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

TEST(Best, EmptyFileIsStored)
{
    member_record m = best({});
    EXPECT_EQ(m.method, METHOD_STORED);
    EXPECT_TRUE(m.packed.empty());
    EXPECT_EQ(m.unpacked_size, 0u);
    EXPECT_EQ(m.crc, 0);
}

// Inputs on which each method is the clear winner with today's encoders.
TEST(Best, EachMethodWinsSomewhere)
{
    struct win_case {
        const char *what;
        bytes data;
        int method;
    };
    const win_case cases[] = {
        {"noise: nothing packs it", test_data::noise(5000, 1), METHOD_STORED},
        {"32 letters, evenly mixed", test_data::noise(15000, 2, 32, 'A'), METHOD_LZW_RLE},
        {"short runs of four letters", test_data::runs(15000, 3), METHOD_LZW13},
        {"a sample with long runs and patterns", read_sample("PATTERN.BIN"), METHOD_ALZW},
    };
    for (const win_case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.data.empty());
        member_record m = best(c.data);
        EXPECT_EQ(m.method, c.method);
        for (int other : ORDER) {
            if (other != c.method) {
                // Strictly smaller, so the expected winner can't owe its place to the tie rule.
                EXPECT_LT(m.packed.size(), packed_size(other, c.data)) << "method " << other;
            }
        }
    }
}

// Over many small inputs, the choice is always the first smallest in the
// order 2, 8, 9, 10, and the packed bytes are that method's. Small inputs
// of a few letters make equal sizes common, so ties are exercised.
TEST(Best, SmallestWinsAndTiesGoToTheSimplerMethod)
{
    std::mt19937 rng(7);
    unsigned ties_decided = 0, inputs = 0;
    // Steps widen with the length: 1 to 8 one by one, then 10, 12, 14, 16, 19 and so on, which
    // keeps the tiny sizes dense.
    for (size_t n = 1; n <= 120; n += 1 + n / 8) {
        for (unsigned alphabet : {1u, 2u, 3u, 5u, 40u}) {
            bytes d = test_data::noise(n, static_cast<unsigned>(rng()), alphabet, 'a');
            size_t sizes[4];
            size_t smallest = SIZE_MAX;
            for (int i = 0; i < 4; i++) {
                sizes[i] = packed_size(ORDER[i], d);
                smallest = std::min(smallest, sizes[i]);
            }
            int first = 0, equal = 0;
            // Walks from the last method to the first, so the final assignment is the earliest
            // method with the smallest size. Sizes 5, 5, 7, 5 set first to ORDER[3], then
            // ORDER[1], then ORDER[0], and leave equal at 3.
            for (int i = 3; i >= 0; i--)
                if (sizes[i] == smallest) {
                    first = ORDER[i];
                    equal++;
                }
            ties_decided += equal > 1;
            inputs++;
            SCOPED_TRACE(testing::Message() << "length " << n << " alphabet " << alphabet);
            member_record m = best(d);
            EXPECT_EQ(m.method, first);
            EXPECT_EQ(m.packed.size(), smallest);
            if (m.method == METHOD_STORED) {
                EXPECT_EQ(m.packed, d);
            } else {
                bytes again;
                encode_method(m.method, d, &again);
                EXPECT_EQ(m.packed, again);
            }
        }
    }
    // Without enough real ties the loop could pass while proving nothing about the tie rule.
    EXPECT_GT(ties_decided, 10u) << "of " << inputs;
}

// Takes the choice the whole way: each member is packed by the best method, all are joined into
// one archive, and stub_run unpacks them on the fake platform.
TEST(Best, AnArchiveOfMixedWinnersExtracts)
{
    fake_reset();
    struct member {
        const char *name;
        bytes data;
    };
    const member members[] = {
        {"NOISE.BIN", test_data::noise(5000, 1)},
        {"LETTERS.TXT", test_data::noise(15000, 2, 32, 'A')},
        {"RUNS.TXT", test_data::runs(15000, 3)},
        {"PATTERN.BIN", read_sample("PATTERN.BIN")},
        {"POEM.TXT", read_sample("POEM.TXT")},
        {"EMPTY.DAT", {}},
    };
    // These 64 filler bytes stand before the first member; the offset given to set_patch must
    // equal this length.
    bytes arc(64, 'S');
    // Indexed by method number, so it needs 11 places for the highest, 10.
    bool used[11] = {};
    for (const member &m : members) {
        member_record r = make_member(m.name, m.data, MAKER_METHOD_BEST, 0x5A21, 0x6000);
        used[r.method] = true;
        append_member(&arc, r);
    }
    append_end(&arc);
    // Makes sure the archive really mixes all four methods before extraction is judged.
    for (int method : ORDER)
        EXPECT_TRUE(used[method]) << "method " << method;
    fake.files["SELF.EXE"].data = arc;
    set_patch(64, "SELF.EXE");
    EXPECT_EQ(fake_run(stub_run), 1);
    for (const member &m : members)
        EXPECT_TRUE(fake.files[m.name].data == m.data) << m.name;
    EXPECT_EQ(fake.console.find("CRC mismatch"), std::string::npos);
}

} // namespace
