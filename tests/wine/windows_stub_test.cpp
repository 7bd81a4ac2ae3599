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

#include <gtest/gtest.h>

#include "platform/cp437.h"
#include "tests/support/harness.h"
#include "tests/support/data.h"

using namespace e2e;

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
                         + asked("OLD.TXT", '\0') + finished(NEXT.name))));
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
    EXPECT_EQ(shown(r.out_text()), shown(crlf("Could not open " + SELF + "\n")));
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
    EXPECT_EQ(shown(run_stub(s).out_text()), shown(crlf("Could not open " + SELF + "\n")));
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
              shown(with_next(crlf(asked("DIR", '\0') + asked("RO.TXT", '\0') + asked(SELF, '\0')))));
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
    EXPECT_TRUE(out == with_next(crlf(unable("LINK.TXT"))) || out == with_next(crlf(asked("LINK.TXT", '\0'))))
        << shown(out);
    EXPECT_EQ(access(s.aux("target").c_str(), F_OK), -1);
    EXPECT_EQ(s.files()["LINK.TXT"].type, 'l');
}

// ---------------------------------------------------------------------------
// The question answered from the console. Wine's console reads the
// terminal on standard input; standard output stays a pipe, so its bytes
// are still the stub's own.

struct answer_case {
    const char *label;
    std::string key;       // what the terminal is sent
    char echoed;           // the byte the stub writes behind the question
    bool overwritten;
};

void PrintTo(const answer_case &c, std::ostream *os) { *os << c.label; }

class Answers : public ::testing::TestWithParam<answer_case> {};

run_options with_console(std::vector<std::string> keys)
{
    run_options o;
    o.tty = true;
    o.in = in_mode::tty;
    for (const std::string &k : keys)
        o.keys.push_back(to_bytes(k));
    o.timeout_s = 20;
    return o;
}

TEST_P(Answers, OnlyYesOverwrites)
{
    const answer_case &c = GetParam();
    scratch s;
    s.install(self_extractor(archive_of({stored("OLD.TXT", "new"), NEXT}), SELF), SELF);
    s.put("OLD.TXT", "old");
    run_result r = run_stub(s, with_console({c.key}));
    std::string want = asked("OLD.TXT", c.echoed);
    if (c.overwritten)
        want += finished("OLD.TXT");
    EXPECT_EQ(shown(r.out_text()), shown(with_next(crlf(want))));
    EXPECT_EQ(to_string(s.get("OLD.TXT")), c.overwritten ? "new" : "old");
}

INSTANTIATE_TEST_SUITE_P(Wine, Answers,
                         ::testing::Values(answer_case{"y", "y", 'y', true}, answer_case{"Y", "Y", 'Y', true},
                                           answer_case{"n", "n", 'n', false},
                                           answer_case{"enter", "\r", '\r', false},
                                           answer_case{"function_key", "\x1BOP", '\0', false}),
                         [](const auto &info) { return std::string(info.param.label); });

TEST(Answers, CtrlCEndsTheRunAtTheQuestion)
{
    scratch s;
    s.install(self_extractor(archive_of({stored("OLD.TXT", "new"), NEXT}), SELF), SELF);
    s.put("OLD.TXT", "old");
    run_result r = s.run(with_console({"\x03"}));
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

// ---------------------------------------------------------------------------
// A real console: Wine's draws on the terminal what the stub writes there.

TEST(Console, OnAConsoleBytesAreShownAsTheirCodePage437Glyphs)
{
    scratch s;
    ASSERT_TRUE(s.make(SELF, {{"CAF\xC3\xA9.TXT", to_bytes("coffee")}, {"BIG.TXT", test_data::text(70000, 1)}},
                       {"-m", "9"}));
    run_options o;
    o.tty = true;
    o.in = in_mode::tty;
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
