// A full disk (a file-size limit on the child, with SIGXFSZ ignored, so that
// writes come back short or fail with EFBIG).
#include <time.h>

#include <gtest/gtest.h>

#include "tests/support/harness.h"
#include "tests/support/data.h"

using namespace harness;

namespace {

const std::string SELF = "SELF.EXE";

struct full_case {
    std::string label;
    std::vector<member> members;
    int64_t limit;
    bool one_byte;
    std::string after; // console after the banner
    // Files left: name, bytes expected (a prefix of the member for the one
    // cut short), and whether it carries the archive's date.
    struct left {
        std::string name;
        std::string content;
        bool dated;
    };
    std::vector<left> files;
};

void PrintTo(const full_case &c, std::ostream *os) { *os << c.label; }

std::vector<full_case> full_cases()
{
    const std::string a = to_string(test_data::noise(1000, 1)), b = to_string(test_data::noise(200000, 2)),
                      c = to_string(test_data::noise(10, 3)), small = to_string(test_data::noise(60000, 4));
    std::vector<full_case> v;
    // The first buffer-full of B goes out short: B keeps what got through.
    v.push_back({"mid_member",
                 {stored("A.BIN", a), stored("B.BIN", b), stored("C.BIN", c)},
                 50000, false,
                 finished("A.BIN") + extracting("B.BIN") + "Disk full or disk error\n",
                 {{"A.BIN", a, true}, {"B.BIN", b.substr(0, 50000), false}}});
    // B fits the buffer: the failure comes with the final flush, and no
    // verdict is given for a file cut short.
    v.push_back({"at_the_final_flush",
                 {stored("A.BIN", a), stored("B.BIN", small), stored("C.BIN", c)},
                 50000, false,
                 finished("A.BIN") + extracting("B.BIN") + "Disk full or disk error\n",
                 {{"A.BIN", a, true}, {"B.BIN", small.substr(0, 50000), false}}});
    // One-byte buffers: every byte is its own write; the limit's first byte
    // beyond fails.
    v.push_back({"one_byte_buffers",
                 {stored("A.BIN", a), stored("B.BIN", b), stored("C.BIN", c)},
                 50000, true,
                 finished("A.BIN") + extracting("B.BIN") + "Disk full or disk error\n",
                 {{"A.BIN", a, true}, {"B.BIN", b.substr(0, 50000), false}}});
    // Nothing at all may be written: an empty member still succeeds.
    v.push_back({"no_room_at_all",
                 {stored("EMPTY.DAT", ""), stored("C.BIN", c), stored("D.BIN", c)},
                 0, false,
                 finished("EMPTY.DAT") + extracting("C.BIN") + "Disk full or disk error\n",
                 {{"EMPTY.DAT", "", true}, {"C.BIN", "", false}}});
    // Exactly the limit fits.
    v.push_back({"exactly_the_limit",
                 {stored("A.BIN", a), stored("B.BIN", a + "!")},
                 1000, false,
                 finished("A.BIN") + extracting("B.BIN") + "Disk full or disk error\n",
                 {{"A.BIN", a, true}, {"B.BIN", a, false}}});
    return v;
}

class E2eDiskFull : public ::testing::TestWithParam<full_case> {};

TEST_P(E2eDiskFull, RunEndsWithStatus1AndEarlierFilesAreCompleteAndDated)
{
    const full_case &c = GetParam();
    scratch s;
    s.install(self_extractor(archive_of(c.members), SELF, c.one_byte ? STUB_TESTMEM : STUB), SELF);
    run_options o;
    o.file_size_limit = c.limit;
    if (c.one_byte)
        o.free_memory = 2002;
    const int64_t started = time(nullptr);
    run_result r = s.run(o);
    EXPECT_TRUE(r.ended_with_1()) << r.status << " signal " << r.term_signal << " " << r.err;
    EXPECT_EQ(r.out_text(), banner(SELF) + c.after) << shown(r.out);
    listing f = s.files();
    EXPECT_EQ(f.size(), c.files.size());
    for (const full_case::left &l : c.files) {
        SCOPED_TRACE(l.name);
        EXPECT_EQ(to_string(f[l.name].data), l.content);
        if (l.dated) {
            EXPECT_EQ(f[l.name].mtime.tv_sec, DEFAULT_EPOCH_UTC);
        } else {
            EXPECT_GE(f[l.name].mtime.tv_sec, started - 5) << "a file cut short keeps the time it was written";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, E2eDiskFull, ::testing::ValuesIn(full_cases()),
                         [](const ::testing::TestParamInfo<full_case> &i) { return i.param.label; });

} // namespace
