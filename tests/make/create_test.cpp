// Building self-extracting files: the forms of create and wrap, their
// errors, the output written whole or not at all, the status line, help.
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include "driver/patch_area.h"
#include "tests/make/make_support.h"

using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

byte_vec pattern(size_t n, unsigned seed)
{
    byte_vec v(n);
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; i++) {
        x = x * 1103515245u + 12345u;
        v[i] = static_cast<uint8_t>(x >> 16);
    }
    return v;
}

class Create : public MakeTest {
protected:
    void SetUp() override
    {
        MakeTest::SetUp();
        write("A.TXT", bytes_of("first file\n"));
        write("B.BIN", pattern(3000, 1));
        set_mtime("A.TXT", 2023, 4, 5, 6, 7, 8);
        set_mtime("B.BIN", 1999, 12, 31, 23, 59, 58);
        ASSERT_EQ(mkdir(path("one").c_str(), 0755), 0);
        ASSERT_EQ(mkdir(path("two").c_str(), 0755), 0);
    }
};

TEST_F(Create, DefaultFormAndCreateGiveTheSameFileThatTheStubExtracts)
{
    proc_result r1 = sfxmake({"-m", "2", "one/T.EXE", "A.TXT", "B.BIN"});
    proc_result r2 = sfxmake({"create", "--method=2", "two/T.EXE", "A.TXT", "B.BIN"});
    ASSERT_EQ(r1.status, 0) << r1.err;
    ASSERT_EQ(r2.status, 0) << r2.err;
    EXPECT_EQ(r1.out + r1.err + r2.out + r2.err, "");
    EXPECT_EQ(read("one/T.EXE"), read("two/T.EXE"));
    struct stat st;
    ASSERT_EQ(stat(path("one/T.EXE").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);

    // The stub takes it as it is.
    ASSERT_EQ(mkdir(path("run").c_str(), 0755), 0);
    write("run/T.EXE", read("one/T.EXE"), 0755);
    proc_result run = run_program({path("run/T.EXE")}, {path("run"), false, 0});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "Extracting files from T.EXE\n"
                       "Extracting A.TXT - .....\b\b\b\b\bfinished.\n"
                       "Extracting B.BIN - .....\b\b\b\b\bfinished.\n");
    EXPECT_EQ(read("run/A.TXT"), read("A.TXT"));
    EXPECT_EQ(read("run/B.BIN"), read("B.BIN"));
    ASSERT_EQ(stat(path("run/A.TXT").c_str(), &st), 0);
    struct stat in;
    ASSERT_EQ(stat(path("A.TXT").c_str(), &in), 0);
    EXPECT_EQ(st.st_mtime, in.st_mtime);
}

TEST_F(Create, WrapAndDashAPutTheArchiveBehindThePatchedStubByteForByte)
{
    // Not even an archive: wrapping does not judge what it wraps.
    byte_vec archive = pattern(777, 2);
    write("ARC", archive);
    proc_result r1 = sfxmake({"wrap", "ARC", "one/W.EXE"});
    proc_result r2 = sfxmake({"-a", "ARC", "two/W.EXE"});
    ASSERT_EQ(r1.status, 0) << r1.err;
    ASSERT_EQ(r2.status, 0) << r2.err;
    byte_vec out = read("one/W.EXE");
    EXPECT_EQ(out, read("two/W.EXE"));

    struct stat st;
    ASSERT_EQ(stat(stub_path().c_str(), &st), 0);
    size_t stub_len = static_cast<size_t>(st.st_size);
    ASSERT_EQ(out.size(), stub_len + archive.size());
    EXPECT_TRUE(std::equal(archive.begin(), archive.end(), out.begin() + stub_len));
    long at = find_patch_area(byte_vec(out.begin(), out.begin() + stub_len));
    ASSERT_GE(at, 0);
    uint32_t offset = 0;
    for (int i = 3; i >= 0; i--)
        offset = offset << 8 | out[at + PATCH_OFFSET_AT + i];
    EXPECT_EQ(offset, stub_len);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&out[at + PATCH_NAME_AT])), "W.EXE");
}

TEST_F(Create, ErrorsNameTheFileAndTheReasonAndLeaveNothingBehind)
{
    ASSERT_EQ(mkdir(path("SUBDIR").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(path("FIFO").c_str(), 0644), 0);
    write("NOTSTUB", bytes_of("no patch area here"));
    struct {
        std::vector<std::string> args;
        std::string message; // behind "sfxmake: "
    } cases[] = {
        {{"create", "T.EXE", "A.TXT", "NOPE.TXT"}, "NOPE.TXT: cannot read: No such file or directory"},
        {{"T.EXE", "A.TXT", "SUBDIR"}, "SUBDIR: cannot read: is a directory"},
        {{"T.EXE", "FIFO"}, "FIFO: cannot read: not a regular file"},
        {{"create", "T.EXE", "LONGNAME12345.TXT"}, "LONGNAME12345.TXT: name too long"},
        {{"create", "LONGOUTNAME1.EXE", "A.TXT"}, "LONGOUTNAME1.EXE: name too long"},
        {{"create", "one/", "A.TXT"}, "one/: '' is not a plain file name"},
        {{"create", "--stub", "NOSTUB", "T.EXE", "A.TXT"}, "NOSTUB: stub not found"},
        {{"wrap", "--stub", "NOTSTUB", "A.TXT", "T.EXE"}, "NOTSTUB: not a stub"},
        {{"wrap", "NOARC", "T.EXE"}, "NOARC: cannot read: No such file or directory"},
        {{"-a", "NOARC", "T.EXE"}, "NOARC: cannot read: No such file or directory"},
        {{"create", "-m", "7", "T.EXE", "A.TXT"}, "unknown method '7'"},
        {{"create", "T.EXE"}, "at least one FILE is needed"},
        {{"create", "-x", "T.EXE", "A.TXT"}, "unknown option '-x'"},
        {{"wrap", "A.TXT"}, "ARCHIVE and OUT are needed"},
        {{"-a", "A.TXT", "-m", "2", "T.EXE"}, "-a wraps an archive as it is; -m does not go with it"},
        {{"T.EXE"}, "at least one FILE is needed"},
        {{}, "a command, or OUT and FILEs, are needed"},
    };
    std::vector<std::string> before = listing();
    for (const auto &c : cases) {
        std::string shown;
        for (const std::string &a : c.args)
            shown += " " + a;
        proc_result r = sfxmake(c.args);
        EXPECT_EQ(r.status, 2) << shown;
        EXPECT_THAT(r.err, HasSubstr("sfxmake: " + c.message)) << shown;
        EXPECT_EQ(r.out, "") << shown;
        EXPECT_EQ(listing(), before) << shown;
        EXPECT_EQ(listing("one"), std::vector<std::string>{}) << shown;
    }
}

TEST_F(Create, AnUnreadableInputIsNamed)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads files whatever their permission bits";
    write("SECRET", bytes_of("x"), 0000);
    proc_result r = sfxmake({"T.EXE", "SECRET"});
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, HasSubstr("sfxmake: SECRET: cannot read: Permission denied"));
    EXPECT_FALSE(exists("T.EXE"));
}

TEST_F(Create, OutIsReplacedOnlyOnceItIsCompletelyWritten)
{
    write("T.EXE", bytes_of("the old file"), 0600);
    // Writes stop at 4 KiB, well inside the stub.
    proc_result r = sfxmake({"T.EXE", "A.TXT", "B.BIN"}, {"", false, 4096});
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, HasSubstr("sfxmake: T.EXE: cannot write: File too large"));
    EXPECT_EQ(read("T.EXE"), bytes_of("the old file"));
    EXPECT_EQ(listing(), (std::vector<std::string>{"A.TXT", "B.BIN", "T.EXE", "one", "two"}));

    r = sfxmake({"T.EXE", "A.TXT", "B.BIN"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_GT(read("T.EXE").size(), 3000u);
    struct stat st;
    ASSERT_EQ(stat(path("T.EXE").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(listing(), (std::vector<std::string>{"A.TXT", "B.BIN", "T.EXE", "one", "two"}));
}

TEST_F(Create, StatusLineShowsOnATerminalForLongWorkOnly)
{
    write("BIG.BIN", pattern(3 << 20, 3));

    // Standard error a terminal, standard output not: the line is drawn,
    // stepped back over and finally blanked; standard output stays clean.
    proc_result r = sfxmake({"-m", "2", "T.EXE", "A.TXT", "BIG.BIN"}, {"", true, 0});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, HasSubstr("packing BIG.BIN (2/2) method 2"));
    EXPECT_EQ(r.err.find('\n'), std::string::npos);
    EXPECT_EQ(r.err.find('\r'), std::string::npos);
    std::string line = terminal_line(r.err);
    EXPECT_EQ(line.find_first_not_of(' '), std::string::npos) << line;

    // Short work on a terminal, and long work with standard error redirected.
    r = sfxmake({"-m", "2", "S.EXE", "A.TXT", "B.BIN"}, {"", true, 0});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    r = sfxmake({"-m", "2", "T.EXE", "A.TXT", "BIG.BIN"});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");

    // Testing a large member: the same line, and the listing untouched.
    proc_result plain = sfxmake({"test", "T.EXE"});
    r = sfxmake({"test", "T.EXE"}, {"", true, 0});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, plain.out);
    EXPECT_THAT(r.err, HasSubstr("testing BIG.BIN"));
    line = terminal_line(r.err);
    EXPECT_EQ(line.find_first_not_of(' '), std::string::npos) << line;
}

TEST_F(Create, HelpForEveryCommandAndTheVersion)
{
    proc_result r = sfxmake({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.out, StartsWith("sfxmake "));
    EXPECT_THAT(r.out, testing::MatchesRegex("sfxmake [0-9]+\\.[0-9]+\\.[0-9]+\n"));

    r = sfxmake({"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char *c : {"create", "wrap", "list", "test", "extract"}) {
        EXPECT_THAT(r.out, HasSubstr(std::string("  ") + c + " ")) << c;
        for (std::vector<std::string> args : {std::vector<std::string>{c, "--help"},
                                              std::vector<std::string>{c, "-h"},
                                              std::vector<std::string>{"help", c}}) {
            proc_result h = sfxmake(args);
            EXPECT_EQ(h.status, 0) << c;
            EXPECT_THAT(h.out, StartsWith(std::string("usage: sfxmake ") + c + " ")) << c;
            EXPECT_EQ(h.err, "") << c;
        }
    }
    r = sfxmake({"-m", "2", "--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.out, StartsWith("usage: sfxmake [-m METHOD]"));
    EXPECT_EQ(listing(), (std::vector<std::string>{"A.TXT", "B.BIN", "one", "two"}));
}

} // namespace
