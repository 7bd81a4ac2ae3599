// The self-extracting file changed between runs: cut short at every kind of
// place (inside each header, at each member's start, inside each member's
// packed bytes), and bytes of it changed, one at a time, all across the
// archive. Whatever the file holds, the run ends with status 1 on one of the
// stub's own ends, every file it leaves is a member's, and nothing outside
// its working directory is touched.
#include <set>

#include "tests/sweep/sweep_support.h"

using namespace harness;
using namespace sweep;

namespace {

const std::vector<plain_member> &members()
{
    static const std::vector<plain_member> m = {
        {"OLD.TXT", 1, test_data::text_with_runs(300, 1)},
        {"LZW8.TXT", 8, test_data::text_with_runs(1500, 2)},
        {"STORED.BIN", 2, test_data::marked_pattern(400, 3)},
        {"LZW9.BIN", 9, test_data::marked_pattern(1200, 4)},
        {"ALZW.TXT", 10, test_data::text_with_runs(2000, 5)},
        {"LINK.TXT", 2, to_bytes("would go through the link\n")},
    };
    return m;
}

struct layout {
    bytes sfx;
    size_t archive_at = 0;
    std::vector<size_t> header_at, data_at, data_len;
};

layout build()
{
    layout l;
    std::vector<member> ms = packed_all(members());
    bytes arc = archive_of(ms);
    l.sfx = self_extractor(arc, SELF);
    l.archive_at = l.sfx.size() - arc.size();
    size_t at = l.archive_at;
    for (const member &m : ms) {
        const size_t h = m.method == 1 ? HEADER_OLD_LEN : HEADER_LEN;
        l.header_at.push_back(at);
        l.data_at.push_back(at + h);
        l.data_len.push_back(m.data.size());
        at += h + m.data.size();
    }
    return l;
}

// The verdict of every member in order ('F', 'C' or '-', see verdict()),
// after checking what holds for any content of the file: status 1; every
// member announced has a verdict; a damaged header ends the run, so its
// message comes last; the disk never fills; and every file left (but those
// there before) is a member's that was announced, whatever its name became.
std::string check_run(const scratch &s, const run_result &r, const std::set<std::string> &there_before = {},
                      bool disk_may_fill = false)
{
    EXPECT_TRUE(r.ended_with_1()) << r.status << " signal " << r.term_signal << " " << r.err;
    const std::string con = r.out_text();
    EXPECT_EQ(con.compare(0, banner(SELF).size(), banner(SELF)), 0) << shown(con);
    EXPECT_TRUE(con.empty() || con.back() == '\n') << shown(con);
    const size_t full = con.find("Disk full or disk error\n");
    if (disk_may_fill && full != std::string::npos) {
        EXPECT_EQ(full + 24, con.size()) << shown(con);
    } else {
        EXPECT_EQ(full, std::string::npos) << shown(con);
    }
    for (const char *end : {"\nARCfile corrupt!\n", "\nARCfile corrupt.\n"}) {
        const size_t at = con.find(end);
        if (at != std::string::npos) {
            EXPECT_EQ(at + strlen(end), con.size()) << "the run goes on after " << shown(con);
        }
    }
    for (size_t at = con.find("Extracting "); at != std::string::npos; at = con.find("Extracting ", at + 1)) {
        const size_t dash = con.find(" - .....", at);
        if (at < banner(SELF).size() || dash == std::string::npos)
            continue;
        const std::string name = con.substr(at + 11, dash - at - 11);
        EXPECT_NE(verdict(con, name), 'X') << name << ": announced without a verdict\n" << shown(con);
    }
    std::string verdicts;
    for (const plain_member &m : members())
        verdicts.push_back(verdict(con, m.name));
    for (const auto &[name, info] : s.files()) {
        if (name == "LINK.TXT" || there_before.count(name) != 0)
            continue;
        EXPECT_EQ(info.type, 'f') << name;
        EXPECT_NE(con.find("Extracting " + name + " - "), std::string::npos) << shown(name) << " was not announced";
    }
    return verdicts;
}

void reset_run_dir(const scratch &s)
{
    for (const auto &[name, info] : s.files())
        unlink(s.path(name).c_str());
    // A link out of the directory under a member's name: never followed.
    EXPECT_EQ(symlink("../outside/target.txt", s.path("LINK.TXT").c_str()), 0);
}

TEST(SweepArchive, CutShortAtEveryKindOfPlace)
{
    const layout l = build();
    scratch s;
    outside_guard guard(s);
    std::set<size_t> cuts = {l.archive_at, l.sfx.size() - 1};
    for (size_t i = 0; i < l.header_at.size(); i++) {
        for (size_t d : {0, 1, 2, 14, 24, 25, 26, 28})
            cuts.insert(l.header_at[i] + d);
        for (size_t d : {size_t{0}, size_t{1}, l.data_len[i] / 3, l.data_len[i] / 2, l.data_len[i] - 1})
            if (d < l.data_len[i])
                cuts.insert(l.data_at[i] + d);
    }
    for (size_t cut : cuts) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        reset_run_dir(s);
        s.install(bytes(l.sfx.begin(), l.sfx.begin() + static_cast<long>(cut)), SELF);
        run_result r = s.run();
        const std::string v = check_run(s, r);
        const std::string con = r.out_text();
        for (size_t i = 0; i < members().size(); i++) {
            const plain_member &m = members()[i];
            SCOPED_TRACE(m.name);
            if (cut >= l.data_at[i] + l.data_len[i]) {
                EXPECT_EQ(v[i], m.name == "LINK.TXT" ? '-' : 'F');
                if (m.name != "LINK.TXT") {
                    EXPECT_EQ(s.get(m.name), m.data);
                }
            } else if (cut >= l.data_at[i]) {
                // Its header is whole and its bytes are cut: decoded as far as
                // they go, and the verdict says so.
                if (m.name != "LINK.TXT") {
                    EXPECT_EQ(v[i], 'C') << shown(con);
                    ASSERT_TRUE(s.has(m.name));
                }
            } else {
                EXPECT_EQ(v[i], '-');
                // Where the cut falls in its header decides the end.
                const size_t into = cut - l.header_at[i];
                const size_t hlen = l.data_at[i] - l.header_at[i];
                const char *end = into == 0 ? "" : into == 1 ? "\nARCfile corrupt!\n" : "\nARCfile corrupt.\n";
                if (into < hlen && (i == 0 || cut >= l.data_at[i - 1] + l.data_len[i - 1])) {
                    EXPECT_TRUE(con.size() >= strlen(end) && con.compare(con.size() - strlen(end), strlen(end), end) == 0)
                        << shown(con);
                }
                break;
            }
        }
        EXPECT_EQ(s.files()["LINK.TXT"].type, 'l');
        guard.expect_untouched();
    }
}

TEST(SweepArchive, ChangedBytesAllAcrossTheArchive)
{
    const layout l = build();
    scratch s;
    outside_guard guard(s);
    std::set<size_t> at;
    for (size_t i = 0; i < l.header_at.size(); i++)
        for (size_t d = 0; d < l.data_at[i] - l.header_at[i]; d++)
            at.insert(l.header_at[i] + d);
    for (size_t p = l.archive_at; p < l.sfx.size(); p += 53)
        at.insert(p);
    const uint8_t flips[] = {0xFF, 0x01, 0x80};
    unsigned k = 0;
    for (size_t p : at) {
        bytes changed = l.sfx;
        changed[p] ^= flips[k++ % 3];
        SCOPED_TRACE("byte " + std::to_string(p) + " changed to " + std::to_string(changed[p]));
        reset_run_dir(s);
        s.install(changed, SELF);
        // A changed packed size can make a method-10 member run on far past
        // the end of the file (its all-ones bits go on until the size is used
        // up): the file-size limit ends such a run at a megabyte.
        run_options o;
        o.file_size_limit = 1 << 20;
        o.timeout_s = 60;
        run_result r = s.run(o);
        check_run(s, r, {}, true);
        guard.expect_untouched();
        if (::testing::Test::HasFailure())
            break; // the first changed byte that fails is enough to go on
    }
}

// Run again in the same directory after the file changed: every member's
// file now exists, so each is asked about; the answers decide, and a member
// whose bytes changed is written as decoded and reported damaged.
TEST(SweepArchive, RunAgainOverTheFilesOfTheRunBefore)
{
    const layout l = build();
    scratch s;
    outside_guard guard(s);
    reset_run_dir(s);
    s.install(l.sfx, SELF);
    run_result first = s.run();
    EXPECT_EQ(check_run(s, first), "FFFFF-");
    std::set<std::string> there;
    for (const auto &[name, info] : s.files())
        there.insert(name);

    bytes changed = l.sfx;
    changed[l.data_at[2] + 10] ^= 0x55; // STORED.BIN
    s.install(changed, SELF);
    run_options o;
    o.tty = true;
    o.keys = {to_bytes("y"), to_bytes("n"), to_bytes("y"), to_bytes("Y"), to_bytes("n"), to_bytes("y")};
    run_result r = s.run(o);
    EXPECT_EQ(r.questions, 6u);
    EXPECT_EQ(check_run(s, r, there), "F-CF--") << shown(r.out);
    EXPECT_NE(r.out_text().find("Unable to open LINK.TXT\n"), std::string::npos) << "the link is no target";
    bytes damaged = members()[2].data;
    damaged[10] ^= 0x55;
    EXPECT_EQ(s.get("STORED.BIN"), damaged);
    EXPECT_EQ(s.get("LZW8.TXT"), members()[1].data) << "declined: the old file stays";
    guard.expect_untouched();
}

} // namespace
