// A full disk at many write offsets across an archive of every method: the
// file-size limit of the child (SIGXFSZ ignored, so writes come back short)
// cuts the first member larger than the limit at exactly that many bytes.
// The members grow in size, so each limit lands inside a different member
// and at a different offset in it, and every method is the one cut short
// for some of them. Run with one-byte buffers (every byte its own write)
// and with the full 65000-byte ones (the member's bytes go out at its flush).
#include <set>

#include "tests/sweep/sweep_support.h"

using namespace harness;
using namespace sweep;

namespace {

const std::vector<plain_member> &members()
{
    static const std::vector<plain_member> m = {
        {"EMPTY.DAT", 2, {}},
        {"ONE.BIN", 1, {0x90}},
        {"SMALL.TXT", 8, test_data::text_with_runs(700, 1)},
        {"MID.TXT", 10, test_data::text_with_runs(3000, 2)},
        {"PAT.BIN", 9, test_data::marked_pattern(7000, 3)},
        {"BIG.TXT", 10, test_data::text_with_runs(20000, 4)},
        {"LAST.BIN", 2, test_data::marked_pattern(30000, 5)},
    };
    return m;
}

std::vector<int64_t> limits()
{
    std::set<int64_t> l;
    for (const plain_member &m : members()) {
        const int64_t n = static_cast<int64_t>(m.data.size());
        for (int64_t d : {-2, -1, 0, 1})
            if (n + d >= 0)
                l.insert(n + d);
    }
    for (int64_t x = 0; x < 30000; x += 997)
        l.insert(x);
    return {l.begin(), l.end()};
}

void sweep_limits(bool one_byte)
{
    scratch s;
    outside_guard guard(s);
    s.install(self_extractor(archive_of(packed_all(members())), SELF, one_byte ? STUB_TESTMEM : STUB), SELF);
    for (int64_t limit : limits()) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        for (const auto &[name, info] : s.files())
            unlink(s.path(name).c_str());
        run_options o;
        o.file_size_limit = limit;
        if (one_byte)
            o.free_memory = 2002;
        run_result r = s.run(o);
        EXPECT_TRUE(r.ended_with_1()) << r.status << " signal " << r.term_signal << " " << r.err;
        const std::string con = r.out_text();
        EXPECT_EQ(con.compare(0, banner(SELF).size(), banner(SELF)), 0) << shown(con);

        size_t cut = 0; // the first member larger than the limit
        while (cut < members().size() && static_cast<int64_t>(members()[cut].data.size()) <= limit)
            cut++;
        const bool full = cut < members().size();
        EXPECT_EQ(con.size() >= 24 && con.compare(con.size() - 24, 24, "Disk full or disk error\n") == 0, full)
            << shown(con);

        listing f = s.files();
        for (size_t i = 0; i < members().size(); i++) {
            const plain_member &m = members()[i];
            SCOPED_TRACE(m.name);
            if (i < cut) {
                EXPECT_EQ(verdict(con, m.name), 'F');
                ASSERT_EQ(f.count(m.name), 1u);
                EXPECT_EQ(f[m.name].data, m.data);
                EXPECT_EQ(f[m.name].mtime.tv_sec, DEFAULT_EPOCH_UTC) << "complete members are dated";
            } else if (i == cut) {
                // Wherever the disk is found full, the final flush included,
                // a member cut short gets no verdict.
                EXPECT_EQ(verdict(con, m.name), 'X') << shown(con);
                ASSERT_EQ(f.count(m.name), 1u);
                EXPECT_EQ(f[m.name].data, bytes(m.data.begin(), m.data.begin() + limit));
                EXPECT_NE(f[m.name].mtime.tv_sec, DEFAULT_EPOCH_UTC) << "a member cut short is not dated";
            } else {
                EXPECT_EQ(verdict(con, m.name), '-');
                EXPECT_EQ(f.count(m.name), 0u);
            }
        }
        EXPECT_EQ(f.size(), full ? cut + 1 : members().size());
        guard.expect_untouched();
    }
}

TEST(SweepDiskFull, OneByteBuffersEveryMemberCutAtManyOffsets)
{
    sweep_limits(true);
}

TEST(SweepDiskFull, FullBuffersEveryMemberCutAtManyOffsets)
{
    sweep_limits(false);
}

} // namespace
