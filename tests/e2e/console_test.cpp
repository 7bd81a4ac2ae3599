// The console of the real stub: the PC character set is shown as its glyphs
// in UTF-8 on a terminal and redirected alike, and member names are created
// and tested for as those characters; names never
// reach the terminal with control bytes in them; and a closed or broken
// standard output never stops a run.
#include <iconv.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/harness.h"
#include "tests/support/data.h"

using namespace harness;

namespace {

const std::string SELF = "SELF.EXE";

// The C library's own code page 437 converter: a table that is not ours.
std::string cp437_to_utf8(const std::string &in)
{
    iconv_t cd = iconv_open("UTF-8", "CP437");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        ADD_FAILURE() << "iconv has no CP437";
        return "";
    }
    std::string out(in.size() * 4, '\0');
    char *src = const_cast<char *>(in.data());
    size_t src_left = in.size();
    char *dst = out.data();
    size_t dst_left = out.size();
    size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
    EXPECT_NE(r, static_cast<size_t>(-1)) << "iconv stopped at byte " << in.size() - src_left;
    iconv_close(cd);
    out.resize(out.size() - dst_left);
    return out;
}

// Refused members (unknown method) whose names carry every byte from 0x80 to
// 0xFF, twelve to a name: nothing is created, each name is written once.
std::vector<member> high_byte_names()
{
    std::vector<member> v;
    for (unsigned b = 0x80; b <= 0xFF;) {
        std::string name;
        while (name.size() < 12 && b <= 0xFF)
            name += static_cast<char>(b++);
        member m = stored(name, "x");
        m.method = 200;
        v.push_back(m);
    }
    return v;
}

std::string high_byte_text()
{
    std::string t = banner(SELF);
    for (const member &m : high_byte_names())
        t += "Unable to extract " + m.name + "unfamiliar packing type.\n";
    return t;
}

run_result run_on(scratch &s, out_mode out)
{
    run_options o;
    o.out = out;
    o.tty = out == out_mode::tty;
    return s.run(o);
}

TEST(E2eConsole, EveryHighByteIsItsCodePage437GlyphInUtf8WhereverStandardOutputGoes)
{
    // Raw bytes 0x80-0xFF in a log or a pipe would be invalid UTF-8.
    scratch s;
    s.install(self_extractor(archive_of(high_byte_names()), SELF), SELF);
    const std::string expect = cp437_to_utf8(high_byte_text());
    for (out_mode out : {out_mode::pipe, out_mode::file, out_mode::tty}) {
        SCOPED_TRACE(out == out_mode::tty ? "terminal" : out == out_mode::file ? "file" : "pipe");
        run_result r = run_on(s, out);
        EXPECT_TRUE(r.ended_with_1());
        EXPECT_EQ(r.out_text(), expect) << shown(r.out);
    }
    EXPECT_TRUE(s.files().empty());
}

TEST(E2eConsole, MemberNameInThePcCharacterSetIsCreatedTestedForAndShownAsItsCharacters)
{
    // 0xDD and 0xDB are the meter's half and full block, 0x82 is e acute.
    struct named {
        std::string name, glyphs;
    } names[] = {
        {"\xDD\xDB\x94\x81.TXT", "\u258C\u2588\u00F6\u00FC.TXT"},
        {"CAF\x82.TXT", "CAF\u00E9.TXT"},
    };
    for (out_mode out : {out_mode::pipe, out_mode::tty}) {
        SCOPED_TRACE(out == out_mode::tty ? "terminal" : "pipe");
        scratch s;
        s.install(self_extractor(archive_of({stored(names[0].name, "glyphs\n"),
                                             stored(names[1].name, "new\n")}),
                                 SELF),
                  SELF);
        // The second exists already under its UTF-8 name: the question is
        // asked about that file, and declined.
        s.put(names[1].glyphs, "old\n");
        run_options o;
        o.out = out;
        o.tty = true;
        o.keys = {to_bytes("n")};
        run_result r = s.run(o);
        EXPECT_TRUE(r.ended_with_1());
        EXPECT_EQ(r.out_text(), banner(SELF) + finished(names[0].glyphs) + asked(names[1].glyphs, 'n'))
            << shown(r.out);
        listing f = s.files();
        EXPECT_EQ(f.size(), 2u);
        EXPECT_EQ(f[names[0].glyphs].data, to_bytes("glyphs\n"));
        EXPECT_EQ(f[names[1].glyphs].data, to_bytes("old\n"));
    }
}

TEST(E2eConsole, SelfNameInThePcCharacterSetIsOpenedAsItsCharacters)
{
    scratch s;
    s.install(self_extractor(archive_of({stored("A.TXT", "a\n")}), "\x80T\x82.EXE"), "\u00C7T\u00E9.EXE");
    run_result r = s.run();
    EXPECT_TRUE(r.ended_with_1());
    EXPECT_EQ(r.out_text(), banner("\u00C7T\u00E9.EXE") + finished("A.TXT")) << shown(r.out);
    EXPECT_EQ(s.get("A.TXT"), to_bytes("a\n"));
}

TEST(E2eConsole, MeterBlocksShowAsUnicodeBlocksWhereverStandardOutputGoes)
{
    // A packed member large enough for the meter to draw all its steps.
    const bytes data = test_data::noise(40000, 12345);
    scratch s;
    ASSERT_TRUE(s.make(SELF, {{"NOISE.BIN", data}}, {"-m", "8"}));
    run_result piped = run_on(s, out_mode::pipe);
    EXPECT_EQ(s.get("NOISE.BIN"), data);
    unlink(s.path("NOISE.BIN").c_str());
    run_result tty = run_on(s, out_mode::tty);
    EXPECT_TRUE(piped.ended_with_1() && tty.ended_with_1());
    const std::string p = piped.out_text(), t = tty.out_text();
    // Ten steps: five half blocks, each stepped back over, five full blocks.
    const std::string cells = "\u258C\b\u2588\u258C\b\u2588\u258C\b\u2588\u258C\b\u2588\u258C\b\u2588";
    EXPECT_NE(p.find(cells + "\b\b\b\b\bfinished.\n"), std::string::npos) << shown(p);
    EXPECT_EQ(p.find('\xDD'), std::string::npos) << shown(p);
    EXPECT_EQ(p.find('\xDB'), std::string::npos) << shown(p);
    EXPECT_EQ(t, p);
    EXPECT_EQ(s.get("NOISE.BIN"), data);
}

TEST(E2eConsole, ControlBytesInNamesNeverReachTheTerminal)
{
    struct named {
        uint8_t method;
        std::string name, shown_as;
    };
    const named names[] = {
        {200, "\x1b]0;pwn\x07", "?]0;pwn?"},
        {5, "\x1b[2J\x1b[H", "?[2J?[H"},
        {11, "A\x7f\x08\x08Z", "A???Z"},
        {2, "\x1b[31mRED", "?[31mRED"}, // unsafe as a file name, too
        {2, "\x9b" "31m", "\u00A2" "31m"}, // the C1 CSI byte is a CP437 glyph
    };
    std::vector<member> members;
    std::string expect = banner(SELF);
    for (const named &n : names) {
        member m = stored(n.name, "x");
        m.method = n.method;
        members.push_back(m);
        std::string shown_as = n.shown_as;
        if (n.method == 200 || n.method == 11)
            expect += "Unable to extract " + shown_as + "unfamiliar packing type.\n";
        else if (n.method == 5)
            expect += "Illegal packtype in " + shown_as + " for self-extract.\n";
        else if (n.name[0] == '\x1b')
            expect += unable(shown_as);
        else
            expect += finished(shown_as);
    }
    scratch s;
    s.install(self_extractor(archive_of(members), SELF), SELF);
    run_result r = run_on(s, out_mode::tty);
    EXPECT_TRUE(r.ended_with_1());
    EXPECT_EQ(r.out_text(), expect) << shown(r.out);
    for (size_t i = 0; i < r.tty.size(); i++) {
        uint8_t c = r.tty[i];
        EXPECT_TRUE(c >= 0x20 || c == '\n' || c == '\b') << "control byte " << int(c) << " at " << i;
        EXPECT_NE(c, 0x7F) << "at " << i;
    }
}

// Every way a run ends flushes what was written in blocks to a redirected
// standard output.
TEST(E2eConsole, RedirectedOutputIsCompleteOnEveryEnd)
{
    std::vector<member> many;
    std::string listed = banner(SELF);
    for (int i = 0; i < 300; i++) { // well past one block of console output
        std::string n = "F";
        n += std::to_string(i);
        n += ".TXT";
        many.push_back(stored(n, n));
        listed += finished(n);
    }
    struct end_case {
        const char *label;
        bytes tail;
        std::string tail_text;
        int64_t fsize;
    } ends[] = {
        {"normal end", {0x1A, 0x00}, "", -1},
        {"damaged header", {'?'}, fatal_text("ARCfile corrupt!"), -1},
        // The limit lies above the console output, which may be a file too.
        {"disk full", archive_of({stored("BIG.BIN", std::string(100000, 'b'))}),
         extracting("BIG.BIN") + "Disk full or disk error\n", 50000},
    };
    for (const end_case &e : ends) {
        SCOPED_TRACE(e.label);
        bytes a = archive_of(many, false);
        a.insert(a.end(), e.tail.begin(), e.tail.end());
        for (out_mode out : {out_mode::pipe, out_mode::file}) {
            scratch s;
            s.install(self_extractor(a, SELF), SELF);
            run_options o;
            o.out = out;
            o.file_size_limit = e.fsize;
            run_result r = s.run(o);
            EXPECT_TRUE(r.ended_with_1());
            EXPECT_EQ(r.out_text(), listed + e.tail_text) << shown(r.out);
        }
    }
}

// --- Standard streams closed or broken at start ----------------------------

class E2eStdStreams : public ::testing::TestWithParam<stream_case> {};

TEST_P(E2eStdStreams, RunCompletesAndEveryFileIsExtracted)
{
    const stream_case &c = GetParam();
    std::vector<member> members;
    for (int i = 0; i < 200; i++) // enough console output to meet the broken pipe more than once
    {
        std::string n = "M";
        n += std::to_string(i);
        n += ".TXT";
        members.push_back(stored(n, std::string(i * 13, 'a' + i % 26)));
    }
    scratch s;
    s.install(self_extractor(archive_of(members), SELF), SELF);
    s.put("M7.TXT", "old\n"); // one question, declined: no terminal
    run_options o;
    o.in = c.in;
    o.out = c.out;
    o.close_stderr = c.close_stderr;
    run_result r = s.run(o);
    EXPECT_TRUE(r.exited) << "ended by signal " << r.term_signal;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    if (c.out == out_mode::pipe) {
        EXPECT_NE(r.out_text().find(asked("M7.TXT", '\0')), std::string::npos);
    }
    listing f = s.files();
    EXPECT_EQ(f.size(), members.size());
    for (const member &m : members) {
        SCOPED_TRACE(m.name);
        EXPECT_EQ(f[m.name].data, m.name == "M7.TXT" ? to_bytes("old\n") : m.data);
        if (m.name != "M7.TXT") {
            EXPECT_EQ(f[m.name].mtime.tv_sec, DEFAULT_EPOCH_UTC);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, E2eStdStreams,
    ::testing::Values(stream_case{"stdin_closed", in_mode::closed, out_mode::pipe, false},
                      stream_case{"stdout_closed", in_mode::null, out_mode::closed, false},
                      stream_case{"stdin_and_stdout_closed", in_mode::closed, out_mode::closed, false},
                      stream_case{"all_three_closed", in_mode::closed, out_mode::closed, true},
                      stream_case{"stdin_closed_stderr_closed", in_mode::closed, out_mode::pipe, true},
                      stream_case{"stdout_broken_pipe", in_mode::null, out_mode::broken_pipe, false},
                      stream_case{"stdin_closed_stdout_broken_pipe", in_mode::closed, out_mode::broken_pipe,
                                  false}),
    [](const ::testing::TestParamInfo<stream_case> &i) { return i.param.label; });

TEST(E2eStdStreams, QuestionAnsweredWhileStandardOutputIsBroken)
{
    // The question cannot be seen, but the terminal's raw mode shows when the
    // key is awaited; the answer still counts.
    scratch s;
    s.install(self_extractor(archive_of({stored("ONE.TXT", "new\n"), stored("TWO.TXT", "two\n")}), SELF), SELF);
    s.put("ONE.TXT", "old\n");
    run_options o;
    o.tty = true;
    o.out = out_mode::broken_pipe;
    o.keys = {to_bytes("y")};
    run_result r = s.run(o);
    EXPECT_TRUE(r.ended_with_1()) << r.term_signal;
    EXPECT_EQ(r.answered, 1u);
    EXPECT_EQ(s.get("ONE.TXT"), to_bytes("new\n"));
    EXPECT_EQ(s.get("TWO.TXT"), to_bytes("two\n"));
}

} // namespace
