// The real stub under valgrind's memcheck: a full run over members of every
// method, with an overwrite question answered on a terminal, a damaged
// member and an empty one, with the shipped buffers and with one-byte ones.
// Any memory error makes valgrind end the run with its own status.
#include <unistd.h>

#include "tests/sweep/sweep_support.h"

using namespace harness;
using namespace sweep;

namespace {

constexpr int MEMCHECK_ERROR_STATUS = 99;
const char *const VALGRIND_PATHS[] = {"/usr/bin/valgrind", "/usr/local/bin/valgrind"};

const char *valgrind()
{
    for (const char *p : VALGRIND_PATHS)
        if (access(p, X_OK) == 0)
            return p;
    return nullptr;
}

class Memcheck : public ::testing::TestWithParam<bool> {};

TEST_P(Memcheck, FullRunOverEveryMethodIsClean)
{
#ifdef SFX_MEMCHECK_SANITIZED
    GTEST_SKIP() << "the sanitizer build's stub cannot run under valgrind";
#endif
    const char *vg = valgrind();
    if (vg == nullptr)
        GTEST_SKIP() << "valgrind is not installed";
    const bool one_byte = GetParam();
    const std::vector<plain_member> plain = {
        {"OLD.TXT", 1, test_data::text_with_runs(2000, 1)},  {"LZW8.TXT", 8, test_data::text_with_runs(30000, 2)},
        {"LZW9.BIN", 9, test_data::marked_pattern(20000, 3)}, {"ALZW.TXT", 10, test_data::text_with_runs(40000, 4)},
        {"STORED.BIN", 2, test_data::marked_pattern(5000, 5)}, {"EMPTY.DAT", 2, {}},
    };
    std::vector<member> ms = packed_all(plain);
    member damaged = packed({"BAD.TXT", 10, test_data::text_with_runs(3000, 6)});
    damaged.data[damaged.data.size() / 2] ^= 0x5A;
    ms.push_back(damaged);
    ms.push_back(stored("WIDTH.BIN", std::string("\x0E\x41\x42", 3), 8)); // a width byte of 14

    scratch s;
    s.install(self_extractor(archive_of(ms), SELF, one_byte ? STUB_TESTMEM : STUB), SELF);
    s.put("LZW9.BIN", "old\n");
    run_options o;
    o.program = vg;
    o.host_tool = true;
    o.args = {"-q", "--error-exitcode=" + std::to_string(MEMCHECK_ERROR_STATUS), "--leak-check=full",
              "--errors-for-leak-kinds=definite,possible", "./" + SELF};
    o.tty = true;
    o.keys = {to_bytes("y")};
    o.timeout_s = 240;
    if (one_byte)
        o.free_memory = 2002;
    run_result r = s.run(o);
    EXPECT_TRUE(r.exited) << "signal " << r.term_signal;
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "");
    for (const plain_member &p : plain)
        EXPECT_EQ(s.get(p.name), p.data) << p.name;
    EXPECT_EQ(verdict(r.out_text(), "BAD.TXT"), 'C') << shown(r.out);
}

INSTANTIATE_TEST_SUITE_P(Buffers, Memcheck, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &i) {
                             return i.param ? "one_byte_buffers" : "full_buffers";
                         });

} // namespace
