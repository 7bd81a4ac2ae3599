// What a 32-bit stub meets only on a real kernel, run natively (the i386
// stub on an x86-64 machine): files past 2 GiB, which a 32-bit program
// opens and writes only as large files, and dates past 2038, which its
// 32-bit time calls cannot hold. An emulator makes these calls as a 64-bit
// program, so under one these tests say nothing and are skipped; so are
// they for the 64-bit stubs, where the limits are not.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/harness.h"

using namespace harness;

namespace {

const std::string SELF = "SELF.EXE";

constexpr int64_t TWO_GIB = int64_t{1} << 31;
// The last second a signed 32-bit time holds: 2038-01-19 03:14:07 UTC.
constexpr int64_t TIME32_LAST = INT32_MAX;

bool native_32bit_run()
{
    const std::string t = stub_target();
    return runner().empty() && (t == "linux-i386" || t == "linux-armhf" || t == "linux-armel");
}

#define SKIP_UNLESS_NATIVE_32BIT()                                                                         \
    if (!native_32bit_run())                                                                               \
    GTEST_SKIP() << "only a 32-bit stub run natively meets the limits of its calls"

// A stored member of 2 GiB and 1 MiB of zeros (a hole in the archive,
// whose CRC is 0), then one more member: the stub opens its own file past
// 2 GiB, writes the member past 2 GiB and finds the next header behind it.
TEST(E2eNative32, MemberPastTwoGibInAFilePastTwoGibIsExtracted)
{
    SKIP_UNLESS_NATIVE_32BIT();
    constexpr int64_t BIG = TWO_GIB + (int64_t{1} << 20);
    scratch s;
    if (free_space(s.run_dir()) < BIG + (int64_t{512} << 20))
        GTEST_SKIP() << "less than 2.5 GiB free for the scratch directory";
    const bytes &stub = stub_image(STUB);
    member big = stored("BIG.BIN", "");
    big.packed_size = static_cast<uint32_t>(BIG);
    big.unpacked_size = static_cast<uint32_t>(BIG);
    big.crc = 0;
    member after = stored("AFTER.TXT", "behind the big one\n");
    const int64_t at1 = static_cast<int64_t>(stub.size());
    bytes head = patched(stub, static_cast<uint32_t>(at1), SELF);
    const bytes h = header_bytes(big);
    head.insert(head.end(), h.begin(), h.end());
    const int64_t at2 = at1 + static_cast<int64_t>(h.size()) + BIG;
    const bytes tail = archive_of({after});
    ASSERT_TRUE(s.install_sparse(at2 + static_cast<int64_t>(tail.size()), {{0, head}, {at2, tail}}));

    run_options o;
    o.timeout_s = 120;
    run_result r = s.run(o);
    EXPECT_TRUE(r.ended_with_1()) << r.status << " signal " << r.term_signal;
    EXPECT_EQ(r.out_text(), banner(SELF) + finished("BIG.BIN") + finished("AFTER.TXT")) << shown(r.out);
    struct stat st;
    ASSERT_EQ(stat(s.path("BIG.BIN").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, BIG);
    EXPECT_EQ(st.st_mtime, DEFAULT_EPOCH_UTC);
    // Its last bytes are where they belong, not wrapped to the front.
    int fd = open(s.path("BIG.BIN").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    uint8_t last[16] = {1};
    EXPECT_EQ(pread(fd, last, sizeof last, BIG - static_cast<int64_t>(sizeof last)), 16);
    close(fd);
    for (uint8_t b : last)
        EXPECT_EQ(b, 0);
    EXPECT_EQ(to_string(read_file(s.path("AFTER.TXT"))), "behind the big one\n");
    unlink(s.path("BIG.BIN").c_str());
}

// Members dated before and after 2038, on this kernel (which has
// utimensat_time64: every date exact) and on one without it, as a kernel
// before 5.1 is (tests/support/no_time64.cpp answers the call ENOSYS): the
// dates before 2038 exact, those after it the last second 32 bits hold.
TEST(E2eNative32, DatesPast2038ExactWithTheTime64CallAndHeldAtItsLimitWithout)
{
    SKIP_UNLESS_NATIVE_32BIT();
    struct dated {
        const char *name;
        uint16_t date, time;
    };
    const dated dates[] = {
        {"Y2030.TXT", dos_date(2030, 6, 1), dos_time(12, 0, 0)},
        {"Y2038.TXT", dos_date(2038, 1, 19), dos_time(3, 14, 6)},
        {"Y2039.TXT", dos_date(2039, 1, 1), dos_time(0, 0, 0)},
        {"Y2107.TXT", dos_date(2107, 12, 31), dos_time(23, 59, 58)},
    };
    std::vector<member> members;
    for (const dated &d : dates) {
        member m = stored(d.name, "d");
        m.date = d.date;
        m.time = d.time;
        members.push_back(m);
    }
    for (bool without : {false, true}) {
        SCOPED_TRACE(without ? "kernel without utimensat_time64" : "this kernel");
        scratch s;
        s.install(self_extractor(archive_of(members), SELF), SELF);
        run_options o;
        o.tz = "UTC";
        if (without) {
            o.program = build_path("no_time64");
            o.host_tool = true;
            o.args = {"./" + SELF};
        }
        run_result r = s.run(o);
        EXPECT_TRUE(r.ended_with_1()) << r.status << " signal " << r.term_signal << " " << r.err;
        for (const dated &d : dates) {
            SCOPED_TRACE(d.name);
            struct stat st;
            ASSERT_EQ(stat(s.path(d.name).c_str(), &st), 0);
            const int64_t want = dos_epoch_utc(d.date, d.time);
            EXPECT_EQ(static_cast<int64_t>(st.st_mtime), without && want > TIME32_LAST ? TIME32_LAST : want);
        }
    }
}

} // namespace
