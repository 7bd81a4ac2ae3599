// Shared pieces of the fault sweeps: archives with a member of every method,
// the stub's verdict for each member as its console shows it, and a guard
// that everything outside the run's working directory is left as it was.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "maker/pack.h"
#include "tests/support/harness.h"
#include "tests/support/data.h"

namespace sweep {

using harness::bytes;

const std::string SELF = "SELF.EXE";

struct plain_member {
    std::string name;
    int method;
    bytes data;
};

// The header fields the harness writes, from the maker's packing.
inline harness::member packed(const plain_member &p)
{
    member_record r = make_member(p.name, p.data, p.method, harness::DEFAULT_DATE, harness::DEFAULT_TIME);
    harness::member m;
    m.name = p.name;
    m.method = r.method;
    m.data = r.packed;
    m.crc = r.crc;
    m.unpacked_size = r.unpacked_size;
    return m;
}

inline std::vector<harness::member> packed_all(const std::vector<plain_member> &ps)
{
    std::vector<harness::member> v;
    for (const plain_member &p : ps)
        v.push_back(packed(p));
    return v;
}

// What the console says about one member: 'F' finished, 'C' CRC mismatch,
// 'X' announced without a verdict (the run ended inside it), '-' not
// announced at all.
inline char verdict(const std::string &console, const std::string &name)
{
    const std::string head = "Extracting " + name + " - .....\b\b\b\b\b";
    size_t at = console.find(head);
    if (at == std::string::npos)
        return '-';
    at += head.size();
    // The meter's dots (drawn again by the packed methods), cells and
    // backspaces stand between the announcement and the verdict.
    // The cells are the half and full block in UTF-8 (U+258C, U+2588).
    for (;;) {
        if (at < console.size() && (console[at] == '\b' || console[at] == '.'))
            at++;
        else if (console.compare(at, 3, "\u258C") == 0 || console.compare(at, 3, "\u2588") == 0)
            at += 3;
        else
            break;
    }
    if (console.compare(at, 10, "finished.\n") == 0)
        return 'F';
    if (console.compare(at, 28, "CRC mismatch, file damaged.\n") == 0)
        return 'C';
    return 'X';
}

// Everything beside run/ in the scratch directory, and a directory of its
// own outside run/ that links inside run/ point into. The harness keeps its
// own files in aux/, so aux/ itself is left out of the comparison.
struct outside_guard {
    const harness::scratch &s;
    std::string outside;
    harness::listing root_before, outside_before;

    explicit outside_guard(const harness::scratch &sc) : s(sc), outside(sc.root() + "/outside")
    {
        mkdir(outside.c_str(), 0755);
        harness::write_file(outside + "/target.txt", harness::to_bytes("outside, not to be touched\n"));
        harness::write_file(outside + "/SELF.EXE", harness::to_bytes("not the archive\n"));
        snapshot();
    }
    void snapshot()
    {
        root_before = root_listing();
        outside_before = harness::list_dir(outside);
    }
    harness::listing root_listing() const
    {
        harness::listing l = harness::list_dir(s.root());
        l.erase("aux");
        l.erase("run"); // its own contents are the run's business
        return l;
    }
    static void expect_same(const harness::listing &a, const harness::listing &b, const std::string &where)
    {
        ASSERT_EQ(a.size(), b.size()) << where << ": entries created or removed";
        for (const auto &[name, fa] : a) {
            auto it = b.find(name);
            ASSERT_NE(it, b.end()) << where << ": " << name << " is gone";
            const harness::file_info &fb = it->second;
            EXPECT_EQ(fa.type, fb.type) << where << "/" << name;
            EXPECT_EQ(fa.mode, fb.mode) << where << "/" << name;
            EXPECT_EQ(fa.size, fb.size) << where << "/" << name;
            EXPECT_EQ(fa.data, fb.data) << where << "/" << name;
            EXPECT_EQ(fa.ino, fb.ino) << where << "/" << name;
            EXPECT_TRUE(fa.mtime.tv_sec == fb.mtime.tv_sec && fa.mtime.tv_nsec == fb.mtime.tv_nsec)
                << where << "/" << name << " was written";
        }
    }
    void expect_untouched() const
    {
        expect_same(root_before, root_listing(), s.root());
        expect_same(outside_before, harness::list_dir(outside), outside);
    }
};

} // namespace sweep
