// The walk over member headers in the real stub: the four normal ends of the
// archive, the two damaged-header messages, and where the archive starts.
// Every case runs twice: with the shipped stub (65000-byte buffers) and with
// the test build given 2002 free bytes, which makes both buffers one byte
// long, so that every header read and seek crosses buffer boundaries.
#include <gtest/gtest.h>

#include "tests/support/harness.h"

using namespace harness;

namespace {

const std::string SELF = "SELF.EXE";
const char CORRUPT_MARKER[] = "ARCfile corrupt!";
const char CORRUPT_SHORT[] = "ARCfile corrupt.";

bytes filler(size_t n, uint8_t first)
{
    bytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = static_cast<uint8_t>(first + i * 37);
    if (n > 0)
        b[0] = first;
    return b;
}

bytes cat(bytes a, const bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

member a_member() { return stored("A.TXT", "first member\n"); }

struct header_case {
    std::string label;
    bytes archive;        // what follows the stub
    std::string after;    // console after the banner
    std::vector<std::pair<std::string, std::string>> files; // name, content
};

// Every case begins with member A so that the files extracted before a
// damaged header are seen to be complete.
std::vector<header_case> cases()
{
    std::vector<header_case> v;
    const bytes a = archive_of({a_member()}, false);
    const std::string a_out = finished("A.TXT");
    const std::pair<std::string, std::string> a_file = {"A.TXT", "first member\n"};

    v.push_back({"no_end_marker", a, a_out, {a_file}});
    v.push_back({"only_end_marker", archive_of({}), "", {}});
    v.push_back({"empty_archive", {}, "", {}});

    // The packed size claims more than the file holds: what there is gets
    // copied, and the next header's place lies past the end.
    member beyond = stored("B.TXT", "short\n");
    beyond.packed_size = 1000;
    v.push_back({"packed_size_beyond_eof", cat(a, archive_of({beyond}, false)),
                 a_out + finished("B.TXT"), {a_file, {"B.TXT", "short\n"}}});

    for (uint8_t stray : {uint8_t{0x1A}, uint8_t{0x00}, uint8_t{'X'}, uint8_t{0xFF}}) {
        char label[32];
        snprintf(label, sizeof label, "stray_byte_%02X", stray);
        v.push_back({label, cat(a, bytes{stray}), a_out + fatal_text(CORRUPT_MARKER), {a_file}});
    }
    // 2 to 24 bytes: an end marker needs only its two bytes; a member header
    // cut short is damage of the second kind; anything else of the first.
    for (size_t n : {2, 3, 13, 24}) {
        bytes end = filler(n, 0x1A);
        end[1] = 0x00;
        v.push_back({"end_marker_in_" + std::to_string(n), cat(a, end), a_out, {a_file}});
        for (uint8_t method : {uint8_t{1}, uint8_t{2}, uint8_t{8}, uint8_t{200}}) {
            bytes cut = filler(n, 0x1A);
            cut[1] = method;
            v.push_back({"method_" + std::to_string(method) + "_cut_to_" + std::to_string(n),
                         cat(a, cut), a_out + fatal_text(CORRUPT_SHORT), {a_file}});
        }
        v.push_back({"no_marker_" + std::to_string(n), cat(a, filler(n, 'P')),
                     a_out + fatal_text(CORRUPT_MARKER), {a_file}});
    }
    // Longer damage at a header's place: no search forward for a marker.
    bytes junk = filler(300, 'M');
    junk[100] = 0x1A;
    junk[101] = 0x02;
    v.push_back({"no_marker_long", cat(a, junk), a_out + fatal_text(CORRUPT_MARKER), {a_file}});
    v.push_back({"first_header_damaged", filler(100, 'Z'), fatal_text(CORRUPT_MARKER), {}});

    // A method-1 header is complete at 25 bytes, even at the very end.
    member old = stored("OLD.TXT", "", 1);
    old.packed_size = 10;
    v.push_back({"method_1_header_at_eof", cat(a, header_bytes(old)), a_out + finished("OLD.TXT"),
                 {a_file, {"OLD.TXT", ""}}});
    // A method-2 header needs 29.
    for (size_t n : {25, 26, 28}) {
        bytes h = header_bytes(stored("NEW.TXT", ""));
        h.resize(n);
        v.push_back({"method_2_header_of_" + std::to_string(n), cat(a, h),
                     a_out + fatal_text(CORRUPT_SHORT), {a_file}});
    }
    // Nothing behind the end marker is read as a member.
    v.push_back({"member_behind_end_marker",
                 cat(archive_of({a_member()}), archive_of({stored("GHOST.TXT", "boo\n")})), a_out, {a_file}});
    v.push_back({"junk_behind_end_marker", cat(archive_of({a_member()}), filler(70000, 'j')), a_out, {a_file}});
    return v;
}

void PrintTo(const header_case &c, std::ostream *os) { *os << c.label; }

class E2eHeaders : public ::testing::TestWithParam<std::tuple<header_case, bool>> {};

TEST_P(E2eHeaders, WalkEndsAsTheBytesAtTheHeadersPlaceSay)
{
    const header_case &c = std::get<0>(GetParam());
    const bool one_byte = std::get<1>(GetParam());
    scratch s;
    s.install(self_extractor(c.archive, SELF, one_byte ? STUB_TESTMEM : STUB), SELF);
    run_options o;
    if (one_byte)
        o.free_memory = 2002;
    run_result r = s.run(o);
    EXPECT_TRUE(r.ended_with_1()) << r.status << " " << r.err;
    EXPECT_EQ(r.out_text(), banner(SELF) + c.after) << shown(r.out);
    listing f = s.files();
    EXPECT_EQ(f.size(), c.files.size());
    for (const auto &[name, content] : c.files) {
        SCOPED_TRACE(name);
        EXPECT_EQ(to_string(f[name].data), content);
        EXPECT_EQ(f[name].mtime.tv_sec, DEFAULT_EPOCH_UTC);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, E2eHeaders, ::testing::Combine(::testing::ValuesIn(cases()), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<header_case, bool>> &i) {
                             return std::get<0>(i.param).label
                                 + (std::get<1>(i.param) ? "_one_byte_buffers" : "");
                         });

// Where the archive starts: at the end of the file or beyond it, the archive
// is empty and the walk ends at once.
TEST(E2eArchiveOffset, AtOrBeyondTheEndOfTheFileTheArchiveIsEmpty)
{
    const bytes &stub = stub_image(STUB);
    for (uint64_t extra : {0ull, 1ull, 1000ull, 0xFFFFFFFFull - stub.size()}) {
        SCOPED_TRACE(extra);
        scratch s;
        s.install(patched(stub, static_cast<uint32_t>(stub.size() + extra), SELF), SELF);
        run_result r = s.run();
        EXPECT_TRUE(r.ended_with_1());
        EXPECT_EQ(r.out_text(), banner(SELF)) << shown(r.out);
        EXPECT_TRUE(s.files().empty());
    }
}

} // namespace
