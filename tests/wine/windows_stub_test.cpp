// The Windows stub end to end, under Wine: the same walk as everywhere, with
// the console's line ends (carriage return, line feed) and the platform's
// own rules for names, the program's own file and local time.
//
// Runs through the harness with the .run file of tests/wine.cmake: every
// stub started goes through wine64, sfxmake is given --target
// windows-x86_64. Standard output is redirected (a pipe) in every run, so
// the bytes are the stub's own, unchanged.
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "platform/cp437.h"
#include "tests/support/harness.h"
#include "tests/support/data.h"

using namespace harness;

namespace {

const std::string SELF = "SELF.EXE";
const std::string CRLF = "\r\n";
constexpr int64_t OLD_EPOCH = 1234567890;
const member NEXT = stored("NEXT.TXT", "the walk went on\n");

// The console text as the stub writes it on Windows: every line ended by
// carriage return and line feed.
std::string crlf(std::string_view text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// True when every line feed of the text follows a carriage return.
bool only_crlf(const std::string &text)
{
    for (size_t i = 0; i < text.size(); i++)
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            return false;
    return true;
}

run_result run_stub(const scratch &s, run_options o = {})
{
    run_result r = s.run(o);
    EXPECT_TRUE(r.ended_with_1()) << "status " << r.status << ", error output: " << r.err;
    return r;
}

std::string with_next(const std::string &after)
{
    return crlf(banner(SELF)) + after + crlf(finished(NEXT.name));
}

// ---------------------------------------------------------------------------
// Every method, and the console bytes against the Linux stub's.

struct method_case {
    const char *method;
};

void PrintTo(const method_case &c, std::ostream *os) { *os << "method " << c.method; }

class Methods : public ::testing::TestWithParam<method_case> {};

// Redirected bytes as the Linux stub writes them: in UTF-8.
std::string as_utf8(const std::string &text)
{
    std::string out;
    for (char c : text) {
        char u[CP437_UTF8_MAX];
        out.append(u, cp437_put_utf8(static_cast<uint8_t>(c), u));
    }
    return out;
}

// The same archive through the Linux stub of this build: the Windows
// stub's console must be the same but for the line ends and the Linux
// console's UTF-8, the meter's blocks and backspaces included.
std::string linux_console(const bytes &sfx_windows, long patch_at_windows)
{
    bytes linux_stub = read_file(build_path(STUB));
    const uint32_t windows_len = static_cast<uint32_t>(
        sfx_windows[patch_at_windows + 16] | sfx_windows[patch_at_windows + 17] << 8
        | sfx_windows[patch_at_windows + 18] << 16 | sfx_windows[patch_at_windows + 19] << 24);
    bytes archive(sfx_windows.begin() + windows_len, sfx_windows.end());
    bytes sfx = patched(linux_stub, static_cast<uint32_t>(linux_stub.size()), SELF);
    sfx.insert(sfx.end(), archive.begin(), archive.end());
    scratch s;
    s.install(sfx, SELF);
    run_options o;
    o.host_tool = true;
    run_result r = s.run(o);
    EXPECT_TRUE(r.ended_with_1());
    return r.out_text();
}

TEST_P(Methods, ExtractsEveryFileAndShowsWhatTheLinuxStubShows)
{
    const std::vector<scratch::input> inputs = {
        {"TEXT.TXT", test_data::text(70000, 1)},
        {"BIN.DAT", test_data::noise(30000, 12345)},
        {"RUNS.DAT", bytes(50000, 'x')},
        {"ONE.TXT", to_bytes("1")},
    };
    scratch s;
    ASSERT_TRUE(s.make(SELF, inputs, {"-m", GetParam().method}));
    run_result r = run_stub(s);
    const std::string out = r.out_text();
    EXPECT_TRUE(only_crlf(out)) << shown(out);
    for (const auto &in : inputs) {
        SCOPED_TRACE(in.name);
        ASSERT_TRUE(s.has(in.name));
        EXPECT_EQ(s.get(in.name), in.data);
        EXPECT_NE(out.find(in.name + " - "), std::string::npos);
    }
    const bytes sfx = s.get(SELF);
    EXPECT_EQ(shown(as_utf8(out)), shown(crlf(linux_console(sfx, patch_area_at(sfx)))));
}

TEST_P(Methods, DamagedPackedDataEndsAsOnLinux)
{
    // Bytes changed inside the first member's packed data: the verdict, the
    // meter and every later member as the Linux stub shows them.
    const std::vector<scratch::input> inputs = {{"TEXT.TXT", test_data::text(40000, 1)}, {"BIN.DAT", test_data::noise(9000, 12345)}};
    scratch made;
    ASSERT_TRUE(made.make(SELF, inputs, {"-m", GetParam().method}));
    bytes sfx = made.get(SELF);
    const long at = patch_area_at(sfx);
    ASSERT_GE(at, 0);
    const uint32_t first = static_cast<uint32_t>(sfx[at + 16] | sfx[at + 17] << 8 | sfx[at + 18] << 16
                                                 | sfx[at + 19] << 24);
    const size_t data = first + (GetParam().method == std::string("1") ? HEADER_OLD_LEN : HEADER_LEN);
    ASSERT_LT(data + 64, sfx.size());
    for (size_t i = data + 20; i < data + 64; i += 7)
        sfx[i] ^= 0x5A;
    scratch s;
    s.install(sfx, SELF);
    const std::string out = run_stub(s).out_text();
    EXPECT_NE(out.find("TEXT.TXT - "), std::string::npos);
    EXPECT_NE(out.find("CRC mismatch, file damaged.\r\n"), std::string::npos) << shown(out);
    EXPECT_EQ(s.get("BIN.DAT"), inputs[1].data);
    EXPECT_EQ(shown(as_utf8(out)), shown(crlf(linux_console(sfx, at))));
}

TEST(Methods, SfxmakeListsTestsAndExtractsAWindowsFileOnLinux)
{
    const std::vector<scratch::input> inputs = {{"TEXT.TXT", test_data::text(5000, 1)}, {"BIN.DAT", test_data::noise(3000, 12345)}};
    scratch s;
    ASSERT_TRUE(s.make(SELF, inputs));
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"list", s.path(SELF)}, std::vector<std::string>{"test", s.path(SELF)},
          std::vector<std::string>{"extract", "-d", s.aux("out"), s.path(SELF)}}) {
        SCOPED_TRACE(args[0]);
        run_options o;
        o.program = build_path("sfxmake");
        o.host_tool = true;
        o.args = args;
        run_result r = s.run(o);
        EXPECT_TRUE(r.exited && r.status == 0) << r.out_text() << r.err;
        if (args[0] == "list") {
            EXPECT_NE(r.out_text().find("TEXT.TXT"), std::string::npos) << r.out_text();
        }
    }
    for (const auto &in : inputs)
        EXPECT_EQ(read_file(s.aux("out/" + in.name)), in.data) << in.name;
}

TEST(Methods, SfxmakeBuildsNoWindowsFileWithANameWindowsWouldNotKeep)
{
    struct {
        std::string out, input, message;
    } cases[] = {
        {"OK.EXE", "AUX.TXT", "'AUX.TXT' cannot be a member name on Windows"},
        {"OK.EXE", "WHY?", "'WHY?' cannot be a member name on Windows"},
        {"NUL.EXE", "A.TXT", "'NUL.EXE' cannot be the name the stub opens itself under on Windows"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input);
        scratch s;
        write_file(s.aux(c.input), to_bytes("x"));
        run_options o;
        o.program = build_path("sfxmake");
        o.host_tool = true;
        o.args = {"create", "--target", "windows-x86_64", s.aux(c.out), s.aux(c.input)};
        run_result r = s.run(o);
        EXPECT_TRUE(r.exited && r.status == 2) << r.status;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(access(s.aux(c.out).c_str(), F_OK), -1);
    }
}

INSTANTIATE_TEST_SUITE_P(Wine, Methods,
                         ::testing::Values(method_case{"1"}, method_case{"2"}, method_case{"8"},
                                           method_case{"9"}, method_case{"10"}),
                         [](const auto &info) { return std::string("method_") + info.param.method; });

// ---------------------------------------------------------------------------
// The walk's outcomes.

TEST(Walk, EveryOutcomeOfAMemberAndTheWalkGoesOn)
{
    member bad_crc = stored("BAD.TXT", "damaged on the way\n");
    bad_crc.crc = static_cast<uint16_t>(crc_of(bad_crc.data) ^ 0x1234);
    member illegal = stored("ILL.DAT", "three");
    illegal.method = 3;
    member unknown = stored("UNK.DAT", "two hundred");
    unknown.method = 200;
    member empty = stored("EMPTY.TXT", "");
    scratch s;
    s.install(self_extractor(archive_of({bad_crc, illegal, unknown, empty, stored("OLD.TXT", "new"), NEXT}),
                             SELF),
              SELF);
    s.put("OLD.TXT", "old");
    run_result r = run_stub(s);
    // No console: the question is declined with a key of 0.
    EXPECT_EQ(shown(r.out_text()),
              shown(crlf(banner(SELF) + damaged("BAD.TXT") + "Illegal packtype in ILL.DAT for self-extract.\n"
                         + "Unable to extract UNK.DATunfamiliar packing type.\n" + finished("EMPTY.TXT")
                         + asked("OLD.TXT", " ") + finished(NEXT.name))));
    EXPECT_EQ(to_string(s.get("BAD.TXT")), "damaged on the way\n");
    EXPECT_EQ(to_string(s.get("OLD.TXT")), "old");
    EXPECT_TRUE(s.has("EMPTY.TXT"));
    EXPECT_FALSE(s.has("ILL.DAT"));
    EXPECT_FALSE(s.has("UNK.DAT"));
}

TEST(Walk, AnArchiveOfOnlyTheEndMarkerShowsTheBannerAlone)
{
    scratch s;
    s.install(self_extractor(archive_of({}), SELF), SELF);
    EXPECT_EQ(shown(run_stub(s).out_text()), shown(crlf(banner(SELF))));
}

TEST(Walk, ADamagedHeaderEndsTheRun)
{
    bytes archive = archive_of({NEXT}, false);
    archive.push_back(0x55); // no header marker where the next header stands
    scratch s;
    s.install(self_extractor(archive, SELF), SELF);
    EXPECT_EQ(shown(run_stub(s).out_text()),
              shown(crlf(banner(SELF) + finished(NEXT.name) + fatal_text("ARCfile corrupt!"))));
}

// ---------------------------------------------------------------------------
// Names.

TEST(Names, WindowsOwnUnsafeNamesAreRefusedBeforeAnythingIsLookedAt)
{
    const std::vector<std::string> names = {
        "CON", "con.txt", "Nul", "PRN.X", "aux", "COM1", "com9.log", "LPT1", "Lpt9.A",
        "CONIN$", "conout$.t", "AUX .TXT", "COM\xFD", "DOT.", "SPACE ", "A<B", "A>B",
        "A\"B", "A|B", "A?B", "A*B", "a/b", "a\\b", "c:d", "..",
    };
    std::vector<member> members;
    std::string want = banner(SELF);
    for (const std::string &n : names) {
        members.push_back(stored(n, "must not be written"));
        want += unable(n);
    }
    // Names that only look like one of them are files like any other.
    const std::vector<std::string> fine = {"CONS.TXT", "COM10", "LPT0", "NULL", "AUXX.C", "CON_1"};
    for (const std::string &n : fine) {
        members.push_back(stored(n, n));
        want += finished(n);
    }
    members.push_back(NEXT);
    want += finished(NEXT.name);
    scratch s;
    s.install(self_extractor(archive_of(members), SELF), SELF);
    // The name a DOT. or SPACE member would have become, were it not
    // refused, stands there already and must stay as it is.
    s.put("DOT", "kept");
    s.put("SPACE", "kept");
    run_result r = run_stub(s);
    EXPECT_EQ(shown(r.out_text()), shown(crlf(want)));
    listing f = s.files();
    for (const std::string &n : fine) {
        ASSERT_EQ(f.count(n), 1u) << n;
        EXPECT_EQ(to_string(f[n].data), n);
    }
    EXPECT_EQ(to_string(s.get("DOT")), "kept");
    EXPECT_EQ(to_string(s.get("SPACE")), "kept");
    EXPECT_EQ(f.size(), fine.size() + 3);
}

TEST(Names, CodePage437NamesBecomeTheirCharacters)
{
    // 0x82 is é, 0x81 ü, 0xE1 ß in code page 437; Wine keeps names in UTF-8.
    scratch s;
    s.install(self_extractor(archive_of({stored("CAF\x82.TXT", "coffee"), stored("\x81\xE1.DAT", "x"), NEXT}),
                             SELF),
              SELF);
    run_result r = run_stub(s);
    // Redirected, the console carries the name's bytes unchanged.
    EXPECT_EQ(shown(r.out_text()),
              shown(with_next(crlf(finished("CAF\x82.TXT") + finished("\x81\xE1.DAT")))));
    EXPECT_EQ(to_string(s.get("CAF\xC3\xA9.TXT")), "coffee");
    EXPECT_EQ(to_string(s.get("\xC3\xBC\xC3\x9F.DAT")), "x");
}

// ---------------------------------------------------------------------------
// The program's own file.

TEST(OwnFile, AnotherFileUnderTheStoredNameIsNotTakenForTheArchive)
{
    scratch s;
    const bytes sfx = self_extractor(archive_of({NEXT}), SELF);
    write_file(s.aux(SELF), sfx, 0755);
    // The same bytes, but another file: a copy the user did not start.
    s.put(SELF, sfx, 0755);
    run_options o;
    o.program = s.aux(SELF);
    run_result r = run_stub(s, o);
    EXPECT_EQ(shown(r.out_text()), shown(crlf(not_opened(SELF))));
    EXPECT_FALSE(s.has(NEXT.name));
}

TEST(OwnFile, AFifoUnderTheStoredNameNeverBlocksTheRun)
{
    // A host FIFO where the stored name should be: nobody writes to it, and
    // the run must not wait for a writer.
    scratch s;
    write_file(s.aux(SELF), self_extractor(archive_of({NEXT}), SELF), 0755);
    ASSERT_EQ(mkfifo(s.path(SELF).c_str(), 0644), 0);
    run_options o;
    o.program = s.aux(SELF);
    o.timeout_s = 20;
    run_result r = run_stub(s, o);
    EXPECT_EQ(shown(r.out_text()), shown(crlf(not_opened(SELF))));
    EXPECT_FALSE(s.has(NEXT.name));
}

TEST(OwnFile, TheStoredNameIsMatchedWithoutRegardToCase)
{
    scratch s;
    s.install(self_extractor(archive_of({NEXT}), SELF), "self.exe");
    EXPECT_EQ(shown(run_stub(s).out_text()), shown(with_next("")));
    EXPECT_TRUE(s.has(NEXT.name));
}

TEST(OwnFile, StartedUnderAnotherNameItCannotFindItself)
{
    scratch s;
    s.install(self_extractor(archive_of({NEXT}), SELF), "OTHER.EXE");
    EXPECT_EQ(shown(run_stub(s).out_text()), shown(crlf(not_opened(SELF))));
}

TEST(OwnFile, TheStubWithoutAnArchiveSaysWhatItIs)
{
    scratch s;
    s.install(stub_image(STUB), SELF);
    EXPECT_EQ(shown(run_stub(s).out_text()), shown(crlf(NO_ARCHIVE_LINE)));
    EXPECT_TRUE(s.files().empty());
}

// ---------------------------------------------------------------------------
// The image.

// The image base the header names, in a copy: the loader maps the image
// there and applies no fixup, as if it had moved the image there by ASLR
// and the relocations had nothing to fix. Only code without an address
// fixed at link time still works.
bytes based_at(bytes sfx, uint64_t base)
{
    constexpr size_t LFANEW_AT = 0x3C;
    constexpr size_t IMAGE_BASE_IN_HEADERS = 24 + 24; // signature and file header, then PE32+ fields
    const size_t pe = sfx[LFANEW_AT] | sfx[LFANEW_AT + 1] << 8 | sfx[LFANEW_AT + 2] << 16
        | static_cast<size_t>(sfx[LFANEW_AT + 3]) << 24;
    for (unsigned i = 0; i < 8; i++)
        sfx[pe + IMAGE_BASE_IN_HEADERS + i] = static_cast<uint8_t>(base >> (8 * i));
    return sfx;
}

TEST(Image, RunsAlikeAtAnyBase)
{
    const std::vector<scratch::input> inputs = {{"TEXT.TXT", test_data::text(20000, 1)},
                                                {"RUNS.DAT", bytes(9000, 'x')}};
    scratch made;
    ASSERT_TRUE(made.make(SELF, inputs, {"-m", "10"}));
    const bytes sfx = made.get(SELF);
    const std::string expected = shown(run_stub(made).out_text());
    // Low, below 4 GiB, and high, where 64-bit ASLR puts programs.
    for (uint64_t base : {uint64_t{0x10000}, uint64_t{0x7FF700000000}}) {
        SCOPED_TRACE(base);
        scratch s;
        s.install(based_at(sfx, base), SELF);
        EXPECT_EQ(shown(run_stub(s).out_text()), expected);
        for (const auto &in : inputs)
            EXPECT_EQ(s.get(in.name), in.data) << in.name;
    }
}

TEST(Walk, AFileCutShortByAFullDiskGetsNoVerdict)
{
    // The member fits the output buffer: the disk is found full by the
    // final flush, which comes before the verdict.
    const std::string a = std::string(1000, 'a'), b = std::string(60000, 'b');
    scratch s;
    s.install(self_extractor(archive_of({stored("A.BIN", a), stored("B.BIN", b), NEXT}), SELF), SELF);
    run_options o;
    o.file_size_limit = 50000;
    run_result r = run_stub(s, o);
    EXPECT_EQ(shown(r.out_text()),
              shown(crlf(banner(SELF) + finished("A.BIN") + extracting("B.BIN") + "Disk full or disk error\n")));
    EXPECT_EQ(to_string(s.get("A.BIN")), a);
    EXPECT_LT(s.get("B.BIN").size(), b.size());
    EXPECT_FALSE(s.has(NEXT.name));
}

// ---------------------------------------------------------------------------
// What lies at a member's name already. Without a console the question is
// declined.

TEST(Existing, AnythingAtTheNameIsAskedAboutAndKeptWhenDeclined)
{
    scratch s;
    s.install(self_extractor(archive_of({stored("DIR", "x"), stored("RO.TXT", "new"), stored(SELF, "new"),
                                         NEXT}),
                             SELF),
              SELF);
    ASSERT_EQ(mkdir(s.path("DIR").c_str(), 0755), 0);
    s.put("RO.TXT", "read only", 0444);
    const bytes before = s.get(SELF);
    run_result r = run_stub(s);
    EXPECT_EQ(shown(r.out_text()),
              shown(with_next(crlf(asked("DIR", " ") + asked("RO.TXT", " ") + asked(SELF, " ")))));
    listing f = s.files(true);
    EXPECT_EQ(f["DIR"].type, 'd');
    EXPECT_EQ(to_string(f["RO.TXT"].data), "read only");
    EXPECT_EQ(f[SELF].data, before);
}

TEST(Existing, ALinkToNowhereIsNeverFollowed)
{
    // Wine shows a symbolic link of the host as what it points at (not as
    // the reparse point a Windows link is), so a dangling one is no entry
    // to it: the stub then fails to create the file rather than ask. Either
    // way nothing is made where it points. (A link to an existing file looks
    // like that file to Wine, so following links cannot be tested here.)
    scratch s;
    s.install(self_extractor(archive_of({stored("LINK.TXT", "new"), NEXT}), SELF), SELF);
    ASSERT_EQ(symlink(s.aux("target").c_str(), s.path("LINK.TXT").c_str()), 0);
    run_result r = run_stub(s);
    const std::string out = r.out_text();
    EXPECT_TRUE(out == with_next(crlf(unable("LINK.TXT"))) || out == with_next(crlf(asked("LINK.TXT", " "))))
        << shown(out);
    EXPECT_EQ(access(s.aux("target").c_str(), F_OK), -1);
    EXPECT_EQ(s.files()["LINK.TXT"].type, 'l');
}

// ---------------------------------------------------------------------------
// The question answered from the console. Wine's console reads the
// terminal on standard input; standard output stays a pipe, so its bytes
// are still the stub's own. The stub is started from a command prompt
// (cmd /c), which shares the console, as a person at a prompt would;
// started from the terminal directly, it has Wine's console to itself, as
// a double click gives it one on Windows, and the run ends by asking for a
// key. (Wine draws nothing of its console on the terminal while its own
// standard output is not that terminal.)

const std::string CLOSE_PROMPT = "Press any key to close this window.";

// What the terminal shows of Wine's console: its control sequences taken
// out, a cursor moved right (Wine's way of drawing blanks) as blanks,
// carriage returns dropped.
std::string screen_text(const bytes &tty)
{
    std::string out;
    for (size_t i = 0; i < tty.size(); i++) {
        const char c = static_cast<char>(tty[i]);
        if (c == '\r')
            continue;
        if (c != '\x1b' || i + 1 >= tty.size() || tty[i + 1] != '[') {
            out += c;
            continue;
        }
        size_t j = i + 2;
        int n = 0;
        bool number = false;
        while (j < tty.size() && (tty[j] < 0x40 || tty[j] > 0x7E)) {
            if (tty[j] >= '0' && tty[j] <= '9') {
                n = n * 10 + (tty[j] - '0');
                number = true;
            }
            j++;
        }
        if (j < tty.size() && tty[j] == 'C')
            out.append(number ? n : 1, ' ');
        i = j;
    }
    return out;
}

struct answer_case {
    const char *label;
    std::string key;       // what the terminal is sent
    std::string echoed;    // what the stub writes behind the question, redirected
    bool overwritten;
    std::string on_console = ""; // the glyph the console shows, when not the same
};

void PrintTo(const answer_case &c, std::ostream *os) { *os << c.label; }

class Answers : public ::testing::TestWithParam<answer_case> {};

// A console of its own: as from a double click.
run_options own_console(std::vector<std::string> keys)
{
    run_options o;
    o.tty = true;
    o.in = in_mode::tty;
    for (const std::string &k : keys)
        o.keys.push_back(to_bytes(k));
    o.timeout_s = 30;
    return o;
}

// From a command prompt; `command` as typed there.
run_options with_console(std::vector<std::string> keys, const std::string &command = SELF)
{
    run_options o = own_console(std::move(keys));
    o.program = "cmd";
    o.args = {"/c", command};
    return o;
}

TEST_P(Answers, OnlyYesOverwrites)
{
    const answer_case &c = GetParam();
    scratch s;
    s.install(self_extractor(archive_of({stored("OLD.TXT", "new"), NEXT}), SELF), SELF);
    s.put("OLD.TXT", "old");
    run_result r = run_stub(s, with_console({c.key}));
    std::string want = asked("OLD.TXT", std::string_view(c.echoed));
    if (c.overwritten)
        want += finished("OLD.TXT");
    EXPECT_EQ(shown(r.out_text()), shown(with_next(crlf(want))));
    EXPECT_EQ(to_string(s.get("OLD.TXT")), c.overwritten ? "new" : "old");
    for (unsigned char b : r.out_text())
        EXPECT_TRUE(b >= 0x20 || b == '\r' || b == '\n' || b == '\b') << "control byte " << int(b);
}

INSTANTIATE_TEST_SUITE_P(Wine, Answers,
                         ::testing::Values(answer_case{"y", "y", "y", true}, answer_case{"Y", "Y", "Y", true},
                                           answer_case{"n", "n", "n", false},
                                           // Control keys: their glyphs on the console; the
                                           // redirected bytes, the page's own, show them as
                                           // names show theirs.
                                           answer_case{"enter", "\r", "?", false, "\u266A"},
                                           answer_case{"ctrl_a", "\x01", "?", false, "\u263A"},
                                           answer_case{"function_key", "\x1BOP", " ", false}),
                         [](const auto &info) { return std::string(info.param.label); });

TEST(Answers, CtrlCEndsTheRunAtTheQuestion)
{
    scratch s;
    s.install(self_extractor(archive_of({stored("OLD.TXT", "new"), NEXT}), SELF), SELF);
    s.put("OLD.TXT", "old");
    run_result r = s.run(own_console({"\x03"}));
    EXPECT_FALSE(r.timed_out);
    EXPECT_TRUE(r.exited && r.status != 1) << "status " << r.status << " " << shown(r.out);
    EXPECT_EQ(shown(r.out_text()), shown(crlf(banner(SELF)) + "OLD.TXT" + QUESTION));
    EXPECT_EQ(to_string(s.get("OLD.TXT")), "old");
    EXPECT_FALSE(s.has(NEXT.name));
}

TEST(Answers, AfterYesWhatIsNoPlainFileOfOursIsRefusedAndLeftAsItIs)
{
    scratch s;
    s.install(self_extractor(archive_of({stored("RO.TXT", "new"), stored("DIR", "new"), stored(SELF, "new"),
                                         stored("HARD.EXE", "new"), NEXT}),
                             SELF),
              SELF);
    s.put("RO.TXT", "read only", 0444);
    ASSERT_EQ(mkdir(s.path("DIR").c_str(), 0755), 0);
    // The archive under a second name: emptying it would end the walk.
    ASSERT_EQ(link(s.path(SELF).c_str(), s.path("HARD.EXE").c_str()), 0);
    const bytes before = s.get(SELF);
    run_result r = run_stub(s, with_console({"y", "y", "y", "y"}));
    std::string want;
    for (const char *n : {"RO.TXT", "DIR", "SELF.EXE", "HARD.EXE"})
        want += asked(n, 'y') + unable(n);
    EXPECT_EQ(shown(r.out_text()), shown(with_next(crlf(want))));
    listing f = s.files(true);
    EXPECT_EQ(to_string(f["RO.TXT"].data), "read only");
    EXPECT_EQ(f["DIR"].type, 'd');
    EXPECT_EQ(f[SELF].data, before);
    EXPECT_EQ(f["HARD.EXE"].data, before);
}

TEST(Answers, AfterYesAHostFifoIsRefusedAndNeverBlocksTheRun)
{
    scratch s;
    s.install(self_extractor(archive_of({stored("PIPE", "into the fifo"), NEXT}), SELF), SELF);
    ASSERT_EQ(mkfifo(s.path("PIPE").c_str(), 0644), 0);
    run_result r = run_stub(s, with_console({"y"}));
    EXPECT_EQ(shown(r.out_text()), shown(with_next(crlf(asked("PIPE", 'y') + unable("PIPE")))));
    EXPECT_EQ(s.files()["PIPE"].type, 'p');
}

TEST(Answers, AfterYesAFileWithAnotherNameIsNotWrittenThrough)
{
    // By the file's link count: Wine gives the host's.
    scratch s;
    s.install(self_extractor(archive_of({stored("LINKED.TXT", "new"), NEXT}), SELF), SELF);
    write_file(s.aux("OUTSIDE.TXT"), to_bytes("outside"));
    ASSERT_EQ(link(s.aux("OUTSIDE.TXT").c_str(), s.path("LINKED.TXT").c_str()), 0);
    run_result r = run_stub(s, with_console({"y"}));
    EXPECT_EQ(shown(r.out_text()), shown(with_next(crlf(asked("LINKED.TXT", 'y') + unable("LINKED.TXT")))));
    EXPECT_EQ(to_string(read_file(s.aux("OUTSIDE.TXT"))), "outside");
}

TEST(Answers, AfterYesAFileFoundOnlyByItsShortAliasIsNotOverwritten)
{
    // Wine gives longfilename.txt the 8.3 alias LONG~LMQ.TXT, and opens the
    // file by it: the question names the alias, the file is another. A name
    // that differs from the file's only in case is the file's own.
    scratch s;
    s.install(self_extractor(archive_of({stored("LONG~LMQ.TXT", "new"), stored("README.TXT", "new"), NEXT}), SELF),
              SELF);
    s.put("longfilename.txt", "long");
    s.put("readme.txt", "old");
    run_result r = run_stub(s, with_console({"y", "y"}));
    EXPECT_EQ(shown(r.out_text()), shown(with_next(crlf(asked("LONG~LMQ.TXT", 'y') + unable("LONG~LMQ.TXT")
                                                        + asked("README.TXT", 'y') + finished("README.TXT")))));
    listing f = s.files();
    EXPECT_EQ(f.count("LONG~LMQ.TXT"), 0u);
    EXPECT_EQ(to_string(f["longfilename.txt"].data), "long");
    EXPECT_EQ(to_string(f["readme.txt"].data), "new");
}

// ---------------------------------------------------------------------------
// An entry planted between the existence test and the create, by the test
// build (sfxstub_plant.exe): no question was asked, so the create only
// creates. Wine can plant a file and a hard link; its symbolic links are
// the host's, which look like their targets.

TEST(Planted, NoQuestionWasAskedSoTheCreateOnlyCreates)
{
    for (const char *plant : {"file", "hardlink:OTHER.TXT"}) {
        SCOPED_TRACE(plant);
        scratch s;
        s.install(self_extractor(archive_of({stored("RACE.TXT", "must not land"), NEXT}), SELF,
                                 "sfxstub_plant.exe"),
                  SELF);
        s.put("OTHER.TXT", "other");
        run_options o;
        o.env = {std::string(ENV_PLANT) + "=" + plant};
        run_result r = run_stub(s, o);
        EXPECT_EQ(shown(r.out_text()), shown(with_next(crlf(unable("RACE.TXT")))));
        ASSERT_TRUE(s.has("RACE.TXT")) << "nothing was planted";
        EXPECT_EQ(to_string(s.get("RACE.TXT")), plant[0] == 'f' ? "planted\n" : "other");
        EXPECT_EQ(to_string(s.get("OTHER.TXT")), "other");
    }
}

// The directory renamed and a link put in its place while the run writes a
// large member: nothing after it goes where the link points. On Windows the
// held directory cannot be renamed at all; Wine, which lets the host rename
// it, resolves a path by its name anew (the members landed behind the link
// before) and refuses a create relative to the held directory once it has
// moved, so the member after the swap is one it cannot open.
TEST(Planted, ADirectorySwappedForALinkDuringTheRunGetsNothing)
{
    scratch s;
    const std::string big(24u << 20, 'b');
    s.install(self_extractor(archive_of({stored("BIG.BIN", big), NEXT}), SELF), SELF);
    const std::string run = s.run_dir(), moved = s.root() + "/moved", elsewhere = s.aux("elsewhere");
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0755), 0);
    off_t size_at_swap = -1;
    std::thread racer([&] {
        struct stat st;
        for (int i = 0; i < 100000 && stat((run + "/BIG.BIN").c_str(), &st) != 0; i++)
            usleep(100);
        if (rename(run.c_str(), moved.c_str()) == 0 && symlink(elsewhere.c_str(), run.c_str()) == 0
            && stat((moved + "/BIG.BIN").c_str(), &st) == 0)
            size_at_swap = st.st_size;
    });
    run_options o;
    o.cwd = run;
    o.timeout_s = 60;
    run_result r = s.run(o);
    racer.join();
    EXPECT_TRUE(r.ended_with_1());
    if (size_at_swap < 0 || size_at_swap == static_cast<off_t>(big.size()))
        GTEST_SKIP() << "the swap did not come while the large member was written";
    const std::string out = r.out_text();
    const std::string created = with_next(crlf(finished("BIG.BIN")));
    EXPECT_TRUE(out == created || out == crlf(banner(SELF) + finished("BIG.BIN") + unable(NEXT.name))) << shown(out);
    EXPECT_EQ(list_dir(elsewhere).size(), 0u) << "a member went where the link points";
    if (out == created) {
        EXPECT_EQ(read_file(moved + "/" + NEXT.name), NEXT.data);
    }
    EXPECT_EQ(read_file(moved + "/BIG.BIN").size(), big.size());
    // Put back, for the scratch directory's clean-up.
    unlink(run.c_str());
    rename(moved.c_str(), run.c_str());
}

// ---------------------------------------------------------------------------
// A cut archive ends at once, as on Linux.

TEST(Walk, AMethod10HeaderClaiming2GiBEndsAtOnce)
{
    scratch s;
    s.install(self_extractor(archive_of({cut_short_method10_member()}, false), SELF), SELF);
    run_options o;
    o.timeout_s = 20;
    run_result r = run_stub(s, o);
    EXPECT_EQ(shown(r.out_text()),
              shown(crlf(banner(SELF) + "Extracting CUT.BIN - .....\b\b\b\b\b.....\b\b\b\b\bCRC mismatch, file damaged.\n")));
    EXPECT_EQ(s.get("CUT.BIN"), (bytes{0x41, 0xC2}));
}

// ---------------------------------------------------------------------------
// A real console: Wine's draws on the terminal what the stub writes there.

TEST(Console, OnAConsoleBytesAreShownAsTheirCodePage437Glyphs)
{
    scratch s;
    ASSERT_TRUE(s.make(SELF, {{"CAF\xC3\xA9.TXT", to_bytes("coffee")}, {"BIG.TXT", test_data::text(70000, 1)}},
                       {"-m", "9"}));
    run_options o = with_console({});
    o.out = out_mode::tty;
    run_result r = run_stub(s, o);
    const std::string screen = to_string(r.tty);
    // é in UTF-8, as the terminal was told to take it.
    EXPECT_NE(screen.find("CAF\xC3\xA9.TXT"), std::string::npos) << shown(screen);
    EXPECT_EQ(screen.find("CAF\x82"), std::string::npos) << shown(screen);
    EXPECT_NE(screen.find("finished."), std::string::npos) << shown(screen);
    // The meter's left half block and full block.
    EXPECT_NE(screen.find("\xE2\x96\x8C"), std::string::npos) << shown(screen);
    EXPECT_NE(screen.find("\xE2\x96\x88"), std::string::npos) << shown(screen);
    EXPECT_EQ(screen.find("\xDB"), std::string::npos) << shown(screen);
    EXPECT_EQ(to_string(s.get("CAF\xC3\xA9.TXT")), "coffee");
    EXPECT_EQ(s.get("BIG.TXT"), test_data::text(70000, 1));
}

TEST(Console, AKeyIsShownAsItsGlyphAndAWindowOfItsOwnWaitsForAKeyBeforeItCloses)
{
    scratch s;
    s.install(self_extractor(archive_of({stored("OLD.TXT", "new"), NEXT}), SELF), SELF);
    s.put("OLD.TXT", "old");
    // Answered, the run ends by asking for the key that closes the window,
    // after everything else it wrote.
    run_options o = own_console({"\x01"});
    o.out = out_mode::tty;
    o.prompt_text = CLOSE_PROMPT;
    o.prompt_key = to_bytes("x");
    run_result r = run_stub(s, o);
    const std::string screen = screen_text(r.tty);
    EXPECT_NE(screen.find(asked("OLD.TXT", "\u263A") + "Extracting NEXT.TXT"), std::string::npos) << shown(screen);
    const size_t prompt = screen.find(CLOSE_PROMPT);
    ASSERT_NE(prompt, std::string::npos) << shown(screen);
    EXPECT_GT(prompt, screen.find("finished.")) << shown(screen);
    EXPECT_EQ(to_string(r.tty).find('\x01'), std::string::npos);
    EXPECT_EQ(to_string(s.get("OLD.TXT")), "old");

    // Not answered, it waits.
    scratch w;
    w.install(self_extractor(archive_of({NEXT}), SELF), SELF);
    run_options no_key = own_console({});
    no_key.out = out_mode::tty;
    no_key.timeout_s = 4;
    no_key.expect_timeout = true;
    run_result waited = w.run(no_key);
    EXPECT_TRUE(waited.timed_out) << "status " << waited.status;
    EXPECT_NE(screen_text(waited.tty).find(CLOSE_PROMPT), std::string::npos) << shown(waited.tty);
    EXPECT_TRUE(w.has(NEXT.name));
}

TEST(Console, StartedFromACommandPromptItDoesNotWait)
{
    // The console is the command prompt's too: the run ends at once.
    scratch s;
    s.install(self_extractor(archive_of({NEXT}), SELF), SELF);
    run_options o = with_console({});
    o.out = out_mode::tty;
    o.timeout_s = 8;
    run_result r = s.run(o);
    EXPECT_FALSE(r.timed_out);
    EXPECT_TRUE(r.exited && r.status == 1) << "status " << r.status;
    const std::string screen = screen_text(r.tty);
    EXPECT_NE(screen.find("finished."), std::string::npos) << shown(screen);
    EXPECT_EQ(screen.find(CLOSE_PROMPT), std::string::npos) << shown(screen);
    EXPECT_TRUE(s.has(NEXT.name));
}

TEST(Console, WithStandardOutputRedirectedTheConsoleShowsTheQuestionAndTheAnswer)
{
    // The log gets the page's bytes, a control key as '?'; the console
    // the question and the key's glyph.
    scratch s;
    s.install(self_extractor(archive_of({stored("OLD.TXT", "new"), NEXT}), SELF), SELF);
    s.put("OLD.TXT", "old");
    run_options o = with_console({"\x01"}, SELF + " > LOG.TXT");
    o.out = out_mode::tty;
    run_result r = s.run(o);
    EXPECT_TRUE(r.exited && r.status == 1) << "status " << r.status;
    EXPECT_EQ(shown(to_string(s.get("LOG.TXT"))), shown(with_next(crlf(asked("OLD.TXT", "?")))));
    const std::string screen = screen_text(r.tty);
    EXPECT_NE(screen.find(asked("OLD.TXT", "\u263A")), std::string::npos) << shown(screen);
    EXPECT_EQ(screen.find("Extracting"), std::string::npos) << "only the question reaches the console: "
                                                            << shown(screen);
    EXPECT_EQ(to_string(s.get("OLD.TXT")), "old");
}

// ---------------------------------------------------------------------------
// Dates: local wall-clock time, by the zone's rules on that date.

struct date_case {
    const char *label;
    const char *tz;
    uint16_t date, time;
    int64_t offset; // seconds east of UTC in force on that date
};

void PrintTo(const date_case &c, std::ostream *os) { *os << c.label; }

class Dates : public ::testing::TestWithParam<date_case> {};

TEST_P(Dates, TheMemberIsDatedInLocalTime)
{
    const date_case &c = GetParam();
    member m = stored("DATED.TXT", "when");
    m.date = c.date;
    m.time = c.time;
    scratch s;
    s.install(self_extractor(archive_of({m, NEXT}), SELF), SELF);
    run_options o;
    o.tz = c.tz;
    run_stub(s, o);
    listing f = s.files();
    ASSERT_EQ(f.count("DATED.TXT"), 1u);
    EXPECT_EQ(f["DATED.TXT"].mtime.tv_sec, dos_epoch_utc(c.date, c.time) - c.offset);
}

INSTANTIATE_TEST_SUITE_P(
    Wine, Dates,
    ::testing::Values(
        date_case{"utc", "UTC0", dos_date(2001, 7, 1), dos_time(12, 0, 0), 0},
        date_case{"berlin_summer", "Europe/Berlin", dos_date(2001, 7, 1), dos_time(12, 0, 0), 7200},
        date_case{"berlin_winter", "Europe/Berlin", dos_date(2001, 1, 15), dos_time(12, 0, 0), 3600},
        // Summer time in the European Union began on the last Sunday of
        // March: 2010-03-28. The day before is still winter time.
        date_case{"berlin_before_switch", "Europe/Berlin", dos_date(2010, 3, 27), dos_time(12, 0, 0), 3600},
        date_case{"berlin_after_switch", "Europe/Berlin", dos_date(2010, 3, 28), dos_time(12, 0, 0), 7200},
        // Out-of-range fields carry into the next unit: month 13, day 0,
        // hour 24, minute 60, second 62.
        date_case{"month_13", "UTC0", static_cast<uint16_t>(((1990 - 1980) << 9) | (13 << 5) | 5), 0, 0},
        date_case{"day_0", "UTC0", static_cast<uint16_t>(((1990 - 1980) << 9) | (3 << 5) | 0), 0, 0},
        date_case{"hour_24_minute_60", "UTC0", dos_date(1999, 12, 31),
                  static_cast<uint16_t>((24 << 11) | (60 << 5) | 31), 0},
        date_case{"month_0_is_the_december_before", "Europe/Berlin",
                  static_cast<uint16_t>(((2000 - 1980) << 9) | (0 << 5) | 15), dos_time(12, 0, 0), 3600}),
    [](const auto &info) { return std::string(info.param.label); });

} // namespace
