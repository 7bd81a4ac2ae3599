// Positions in 64 bits: the next header's place never wraps at 2^32, and
// archives larger than 4 GiB are walked to their end.
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/harness.h"

using namespace harness;

namespace {

const std::string SELF = "SELF.EXE";
constexpr uint64_t FOUR_GIB = 1ull << 32;

struct wrap_case {
    std::string label;
    member m;
    std::string pre_existing; // a file of the member's name, to have it declined
    std::string after;        // console after the banner
};

// A packed size that, added in 32 bits to the position behind the header,
// would come back to the header itself: the walk would visit the same member
// for ever.
std::vector<wrap_case> wrap_cases()
{
    std::vector<wrap_case> v;
    member m2 = stored("WRAP.TXT", "abc");
    m2.packed_size = static_cast<uint32_t>(FOUR_GIB - HEADER_LEN);
    v.push_back({"stored", m2, "", finished("WRAP.TXT")});
    member m1 = stored("WRAP.TXT", "abc", 1);
    m1.packed_size = static_cast<uint32_t>(FOUR_GIB - HEADER_OLD_LEN);
    v.push_back({"stored_old", m1, "", finished("WRAP.TXT")});
    member max = stored("WRAP.TXT", "abc");
    max.packed_size = 0xFFFFFFFFu;
    v.push_back({"largest_size", max, "", finished("WRAP.TXT")});
    member illegal = m2;
    illegal.method = 5;
    v.push_back({"illegal_method", illegal, "", "Illegal packtype in WRAP.TXT for self-extract.\n"});
    member unknown = m2;
    unknown.method = 200;
    v.push_back({"unknown_method", unknown, "", "Unable to extract WRAP.TXTunfamiliar packing type.\n"});
    v.push_back({"declined", m2, "old\n", asked("WRAP.TXT", '\0')});
    member unsafe = m2;
    unsafe.name = "../WRAP.TXT";
    v.push_back({"unsafe_name", unsafe, "", unable("../WRAP.TXT")});
    return v;
}

void PrintTo(const wrap_case &c, std::ostream *os) { *os << c.label; }

class E2eNoWrap : public ::testing::TestWithParam<std::tuple<wrap_case, bool>> {};

TEST_P(E2eNoWrap, PackedSizeNearTwoToThe32EndsTheWalkNormally)
{
    const wrap_case &c = std::get<0>(GetParam());
    const bool one_byte = std::get<1>(GetParam());
    scratch s;
    s.install(self_extractor(archive_of({c.m}, false), SELF, one_byte ? STUB_TESTMEM : STUB), SELF);
    if (!c.pre_existing.empty())
        s.put(c.m.name, c.pre_existing);
    run_options o;
    o.timeout_s = 20; // a wrapping walk never ends: the harness kills it and fails
    if (one_byte)
        o.free_memory = 2002;
    run_result r = s.run(o);
    EXPECT_TRUE(r.ended_with_1());
    EXPECT_EQ(r.out_text(), banner(SELF) + c.after) << shown(r.out);
    if (c.after == finished("WRAP.TXT")) {
        EXPECT_EQ(s.get("WRAP.TXT"), to_bytes("abc"));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, E2eNoWrap, ::testing::Combine(::testing::ValuesIn(wrap_cases()), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<wrap_case, bool>> &i) {
                             return std::get<0>(i.param).label + (std::get<1>(i.param) ? "_one_byte_buffers" : "");
                         });

// Two members whose packed bytes are holes of almost 4 GiB each, neither of
// them read (one refused for its method, one declined), then a real member
// behind 8 GiB. The file stays sparse: it takes a few kilobytes of disk.
class E2eLargeArchive : public ::testing::TestWithParam<bool> {};

TEST_P(E2eLargeArchive, MemberBeyondEightGibIsFoundAndExtracted)
{
    const bool one_byte = GetParam();
    scratch s;
    long bits = pathconf(s.run_dir().c_str(), _PC_FILESIZEBITS);
    if (bits > 0 && bits < 35)
        GTEST_SKIP() << "the scratch file system holds no files above 4 GiB";
    if (free_space(s.run_dir()) < (64 << 20))
        GTEST_SKIP() << "less than 64 MiB free for the scratch directory";

    const bytes &stub = stub_image(one_byte ? STUB_TESTMEM : STUB);
    member hole1 = stored("HOLE1.BIN", "");
    hole1.method = 200;
    hole1.packed_size = 0xFFFFFFFFu;
    member hole2 = stored("HOLE2.BIN", "");
    hole2.packed_size = 0xFFFFFFFFu;
    member beyond = stored("BEYOND.TXT", "past eight GiB\n");

    const int64_t at1 = static_cast<int64_t>(stub.size());
    const int64_t at2 = at1 + HEADER_LEN + 0xFFFFFFFFll;
    const int64_t at3 = at2 + HEADER_LEN + 0xFFFFFFFFll;
    bytes head = patched(stub, static_cast<uint32_t>(at1), SELF);
    bytes h1 = header_bytes(hole1);
    head.insert(head.end(), h1.begin(), h1.end());
    bytes tail = archive_of({beyond});
    const int64_t size = at3 + static_cast<int64_t>(tail.size());
    ASSERT_TRUE(s.install_sparse(size, {{0, head}, {at2, header_bytes(hole2)}, {at3, tail}}));
    ASSERT_GT(size, static_cast<int64_t>(2 * FOUR_GIB));
    EXPECT_LT(disk_usage(s.path(SELF)), 16 << 20) << "the archive must stay sparse";
    s.put("HOLE2.BIN", "kept\n");

    run_options o;
    o.timeout_s = 60;
    if (one_byte)
        o.free_memory = 2002;
    run_result r = s.run(o);
    EXPECT_TRUE(r.ended_with_1());
    EXPECT_EQ(r.out_text(), banner(SELF) + "Unable to extract HOLE1.BINunfamiliar packing type.\n"
                                + asked("HOLE2.BIN", '\0') + finished("BEYOND.TXT"))
        << shown(r.out);
    listing f = s.files();
    EXPECT_EQ(f.size(), 2u);
    EXPECT_EQ(to_string(f["BEYOND.TXT"].data), "past eight GiB\n");
    EXPECT_EQ(f["BEYOND.TXT"].mtime.tv_sec, DEFAULT_EPOCH_UTC);
    EXPECT_EQ(to_string(f["HOLE2.BIN"].data), "kept\n");
    EXPECT_LT(disk_usage(s.path(SELF)), 16 << 20);
}

INSTANTIATE_TEST_SUITE_P(Buffers, E2eLargeArchive, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &i) {
                             return i.param ? "one_byte_buffers" : "full_buffers";
                         });

} // namespace
