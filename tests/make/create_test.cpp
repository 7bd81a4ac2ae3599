// Building self-extracting files: the forms of create and wrap, their
// errors, the output written whole or not at all, the status line, help.
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include "decode/crc16.h"
#include "driver/archive.h"
#include "driver/patch_area.h"
#include "tests/make/make_support.h"
#include "tests/support/data.h"

using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// The mode bits the test's own runs create files under.
mode_t process_umask()
{
    // POSIX umask() hands back the old mask only when a new one is set, so it is set to 0 and put
    // back at once. A file created between the two calls would get its mode unmasked.
    mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// A self-extracting file of the DOS era: an "MZ" header declaring two
// pages, the archive (the end marker alone) behind them.
byte_vec dos_era_file()
{
    // Two pages of 512 bytes make 1024, the size of the zeroed block, so the archive pushed behind
    // it starts at offset 1024, just where the header says the program ends. Bytes 2 and 3 stay 0,
    // which in an MZ header means that the last page is full.
    byte_vec f(1024, 0);
    f[0] = 'M';
    f[1] = 'Z';
    f[4] = 2; // pages, the last one whole
    f[8] = 2; // header paragraphs
    f.push_back(ARC_MARKER);
    f.push_back(METHOD_END);
    return f;
}

byte_vec end_only()
{
    // An archive without members still needs its end marker: these bytes pass wrap without -f,
    // while an empty file is refused as ending at offset 0 without one.
    byte_vec a;
    append_end(&a);
    return a;
}

std::string shown(const std::vector<std::string> &args)
{
    // Each argument gets a leading blank, so an empty list gives an empty string. The result
    // serves as a trace label and is not run.
    std::string s;
    for (const std::string &a : args)
        s += " " + a;
    return s;
}

// Fixture for the tests below: two inputs, a short text and 3000 bytes of noise, and the empty
// directories one and two. Several tests compare the whole directory listing with exactly these
// four names plus their own, so an entry added here has to be added to those expectations as well.
class Create : public MakeTest {
protected:
    void SetUp() override
    {
        // Overriding SetUp() replaces the base version, so it has to be called by hand, and before
        // the first file is written.
        MakeTest::SetUp();
        write("A.TXT", bytes_of("first file\n"));
        write("B.BIN", test_data::noise(3000, 1));
        // Both times end in an even second. A DOS timestamp counts seconds in steps of two and
        // holds these exactly, which matters because a test below compares the extracted time of
        // A.TXT for equality.
        set_mtime("A.TXT", 2023, 4, 5, 6, 7, 8);
        set_mtime("B.BIN", 1999, 12, 31, 23, 59, 58);
        ASSERT_EQ(mkdir(path("one").c_str(), 0755), 0);
        ASSERT_EQ(mkdir(path("two").c_str(), 0755), 0);
    }
};

// Packs the same inputs through both command forms, compares the results byte for byte, then runs
// one of them and compares what comes out with what went in.
TEST_F(Create, DefaultFormAndCreateGiveTheSameFileThatTheStubExtracts)
{
    // The two outputs share the base name T.EXE and differ only in directory, because the base
    // name is written into the patch area of the stub; two different names would make the files
    // differ.
    proc_result r1 = sfxmake({"-m", "2", "one/T.EXE", "A.TXT", "B.BIN"});
    proc_result r2 = sfxmake({"create", "--method=2", "two/T.EXE", "A.TXT", "B.BIN"});
    ASSERT_EQ(r1.status, 0) << r1.err;
    ASSERT_EQ(r2.status, 0) << r2.err;
    // Joining the four streams checks in one go that a successful run prints nothing, on either
    // stream and in either form.
    EXPECT_EQ(r1.out + r1.err + r2.out + r2.err, "");
    EXPECT_EQ(read("one/T.EXE"), read("two/T.EXE"));
    struct stat st;
    ASSERT_EQ(stat(path("one/T.EXE").c_str(), &st), 0);
    // With a umask of 022 this expects 0755: the execute bits are there although the inputs need
    // none.
    EXPECT_EQ(st.st_mode & 07777, 0777u & ~process_umask());

    // The stub takes it as it is.
    ASSERT_EQ(mkdir(path("run").c_str(), 0755), 0);
    // The copy runs in a directory of its own, so that the extracted A.TXT and B.BIN do not land
    // on the inputs they are compared with. It is written with mode 0755 because it is executed.
    write("run/T.EXE", read("one/T.EXE"), 0755);
    proc_result run = run_program({path("run/T.EXE")}, {path("run"), false, 0});
    // The stub ends with status 1 here although both members are extracted and reported as
    // finished, so a 0 would fail this test.
    EXPECT_EQ(run.status, 1);
    // Five dots are followed by five backspaces, so on a screen the nine characters of "finished."
    // cover them. The captured output keeps both.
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

// Wraps one archive through both forms and takes the result apart: the stub's length, the archive
// behind it, and the two values patched into the stub.
TEST_F(Create, WrapAndDashAPutTheArchiveBehindThePatchedStubByteForByte)
{
    // Bytes behind the end marker are no business of the walk: they go
    // along, byte for byte.
    byte_vec archive;
    // The member is stored, so its packed and unpacked sizes are both 777. The 30 bytes of trailer
    // go in after the end marker.
    byte_vec data = test_data::noise(777, 2);
    append_raw(&archive, {METHOD_STORED, "DATA.BIN", data, crc_of(data), 777});
    append_end(&archive);
    byte_vec trailer = test_data::noise(30, 3);
    archive.insert(archive.end(), trailer.begin(), trailer.end());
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
    // The sum leaves no room for padding between stub and archive or behind the trailer. It is
    // asserted, since the std::equal below would read past the end of a shorter output.
    ASSERT_EQ(out.size(), stub_len + archive.size());
    EXPECT_TRUE(std::equal(archive.begin(), archive.end(), out.begin() + stub_len));
    // Only the stub's part is searched, so that a match within the archive bytes cannot pass for
    // the patch area. A negative result means none was found, and it must stop the test before it
    // is used as an index.
    long at = find_patch_area(byte_vec(out.begin(), out.begin() + stub_len));
    ASSERT_GE(at, 0);
    uint32_t offset = 0;
    // The offset is stored low byte first, so the loop goes from byte 3 down to byte 0. Bytes 00
    // 50 00 00 give 0, 0, 0x50 and finally 0x5000.
    for (int i = 3; i >= 0; i--)
        offset = offset << 8 | out[at + PATCH_OFFSET_AT + i];
    EXPECT_EQ(offset, stub_len);
    // The name is read up to its NUL and is the base name alone: the output path was one/W.EXE,
    // but no directory is stored.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&out[at + PATCH_NAME_AT])), "W.EXE");
}

// Runs a table of bad command lines and expects of each status 2, the reason on standard error, an
// empty standard output and an unchanged directory.
TEST_F(Create, ErrorsNameTheFileAndTheReasonAndLeaveNothingBehind)
{
    ASSERT_EQ(mkdir(path("SUBDIR").c_str(), 0755), 0);
    // Opening a FIFO for reading blocks while it has no writer, so a plain open would hang here
    // instead of giving the error expected below.
    ASSERT_EQ(mkfifo(path("FIFO").c_str(), 0644), 0);
    write("NOTSTUB", bytes_of("no patch area here"));
    // The message is looked for as a substring, so an entry may leave out the tail: the one for
    // SUBDIR stops before the remark in parentheses that the next test spells out.
    struct {
        std::vector<std::string> args;
        std::string message; // behind "sfxmake: "
    } cases[] = {
        {{"create", "T.EXE", "A.TXT", "NOPE.TXT"}, "NOPE.TXT: cannot read: No such file or directory"},
        {{"T.EXE", "A.TXT", "SUBDIR"}, "SUBDIR: is a directory: members are plain files"},
        {{"T.EXE", "FIFO"}, "FIFO: cannot read: not a regular file"},
        {{"create", "T.EXE", "LONGNAME12345.TXT"}, "names too long: member names are at most 12 bytes "
                                                    "(code page 437): LONGNAME12345.TXT (17)"},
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
        {{"version", "now"}, "no operands are taken"},
        // Where OUT cannot be written, -f or not: said before anything is
        // packed.
        {{"create", "nodir/T.EXE", "A.TXT"}, "nodir/T.EXE: cannot be written: no directory nodir"},
        {{"wrap", "A.TXT", "A.TXT/T.EXE"}, "A.TXT/T.EXE: cannot be written: A.TXT is not a directory"},
        {{"create", "one", "A.TXT"}, "one: is a directory; OUT names the file to write (as one/PKG.EXE)"},
        {{"-f", "one", "A.TXT"}, "one: is a directory; OUT names the file to write (as one/PKG.EXE)"},
        {{"wrap", "-f", "A.TXT", "one"}, "one: is a directory; OUT names the file to write"},
    };
    // Taken once, after the set-up and before the first case. Something left behind by one case
    // therefore fails the later ones too; the first failure in the output is the one to look at.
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
        // Directory one has a check of its own because some cases name it as OUT or as the
        // directory of OUT, where a stray file would not show in the listing of its parent.
        EXPECT_EQ(listing("one"), std::vector<std::string>{}) << shown;
    }
}

TEST_F(Create, EveryMissingFileIsNamedInOneMessage)
{
    proc_result r = sfxmake({"create", "T.EXE", "NOPE1", "A.TXT", "one/NOPE2", "two", "A.TXT/NOPE3"});
    EXPECT_EQ(r.status, 2);
    // Messages are grouped by reason, not by position: two stands before A.TXT/NOPE3 on the
    // command line but is reported last. Files with the same reason share a line, joined by
    // commas, and the readable A.TXT is not mentioned.
    EXPECT_EQ(r.err, "sfxmake: NOPE1, one/NOPE2: cannot read: No such file or directory\n"
                     "sfxmake: A.TXT/NOPE3: cannot read: Not a directory\n"
                     "sfxmake: two: is a directory: members are plain files (an archive holds no "
                     "directories, so no tree can be stored)\n");
    EXPECT_FALSE(exists("T.EXE"));
}

TEST_F(Create, AnUnreadableInputIsNamed)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads files whatever their permission bits";
    // With mode 0000 the file can be found but not opened, so this covers a failure different from
    // that of a missing name.
    write("SECRET", bytes_of("x"), 0000);
    proc_result r = sfxmake({"T.EXE", "SECRET"});
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, HasSubstr("sfxmake: SECRET: cannot read: Permission denied"));
    EXPECT_FALSE(exists("T.EXE"));
}

TEST_F(Create, OutIsReplacedOnlyOnceItIsCompletelyWritten)
{
    // Mode 0600 matters for the second half, which expects 0777 less the umask: a new file that
    // took over the old one's mode would fail there.
    write("T.EXE", bytes_of("the old file"), 0600);
    // Writes stop at 4 KiB, well inside the stub.
    proc_result r = sfxmake({"-f", "T.EXE", "A.TXT", "B.BIN"}, {"", false, 4096});
    // Status 2 means that the program reported the failure itself. By default a write beyond the
    // file size limit raises SIGXFSZ, which kills the process; the error text "File too large"
    // appears only if that signal does not.
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, HasSubstr("sfxmake: T.EXE: cannot write: File too large"));
    EXPECT_EQ(read("T.EXE"), bytes_of("the old file"));
    // The old content alone would not show a partly written temporary file left beside it; the
    // exact list of names does.
    EXPECT_EQ(listing(), (std::vector<std::string>{"A.TXT", "B.BIN", "T.EXE", "one", "two"}));

    r = sfxmake({"-f", "T.EXE", "A.TXT", "B.BIN"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The old content is 12 bytes long, so a size above 3000 shows that it was replaced.
    EXPECT_GT(read("T.EXE").size(), 3000u);
    struct stat st;
    ASSERT_EQ(stat(path("T.EXE").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0777u & ~process_umask());
    EXPECT_EQ(listing(), (std::vector<std::string>{"A.TXT", "B.BIN", "T.EXE", "one", "two"}));
}

TEST_F(Create, StatusLineShowsOnATerminalForLongWorkOnly)
{
    // 3 << 20 is 3145728 bytes, enough work for the status line to appear, while the 3000 bytes of
    // B.BIN used further down are not.
    write("BIG.BIN", test_data::noise(3 << 20, 3));

    // Standard error a terminal, standard output not: the line is drawn,
    // stepped back over and finally blanked; standard output stays clean.
    proc_result r = sfxmake({"-m", "2", "T.EXE", "A.TXT", "BIG.BIN"}, {"", true, 0});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, HasSubstr("packing BIG.BIN (2/2) method 2"));
    // Neither a newline nor a carriage return may occur, so the line has to be taken back by
    // backspaces alone.
    EXPECT_EQ(r.err.find('\n'), std::string::npos);
    EXPECT_EQ(r.err.find('\r'), std::string::npos);
    // The text of the status line is still in the captured bytes; terminal_line() gives what is
    // left to see on the screen. That has to be empty or all blanks, for both of which
    // find_first_not_of() returns npos.
    std::string line = terminal_line(r.err);
    EXPECT_EQ(line.find_first_not_of(' '), std::string::npos) << line;

    // Short work on a terminal, and long work with standard error redirected.
    r = sfxmake({"-m", "2", "S.EXE", "A.TXT", "B.BIN"}, {"", true, 0});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // T.EXE is still there from the first run. No -f is needed, since the form without a command
    // word replaces a self-extracting file of its own kind when the inputs are plain files.
    r = sfxmake({"-m", "2", "T.EXE", "A.TXT", "BIG.BIN"});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");

    // Testing a large member: the same line, and the listing untouched.
    proc_result plain = sfxmake({"test", "T.EXE"});
    // The run before, without a terminal, provides the reference for standard output, so this test
    // need not know the wording of the listing.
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
    // MatchesRegex has to match the whole text, so anything printed before the name or after the
    // newline fails. The StartsWith above gives a plainer message when the name itself is wrong.
    EXPECT_THAT(r.out, testing::MatchesRegex("sfxmake [0-9]+\\.[0-9]+\\.[0-9]+\n"));

    proc_result version = sfxmake({"version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, r.out);
    EXPECT_EQ(version.err, "");

    r = sfxmake({"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char *c : {"create", "wrap", "list", "test", "extract", "targets", "version"}) {
        // The blanks on both sides tie the match to an indented entry in the list of commands, so
        // that the word turning up inside another one does not count.
        EXPECT_THAT(r.out, HasSubstr(std::string("  ") + c + " ")) << c;
        for (std::vector<std::string> args : {std::vector<std::string>{c, "--help"},
                                              std::vector<std::string>{c, "-h"},
                                              std::vector<std::string>{"help", c}}) {
            proc_result h = sfxmake(args);
            EXPECT_EQ(h.status, 0) << c;
            // The blank or newline after the command's name keeps a longer word from matching, and
            // (.|\n)* lets the rest run over further lines.
            EXPECT_THAT(h.out, testing::MatchesRegex(std::string("usage: sfxmake ") + c + "[ \n](.|\n)*")) << c;
            EXPECT_EQ(h.err, "") << c;
        }
    }
    // Without a command word, options followed by --help lead to the usage of the default form,
    // not to an error about a missing OUT.
    r = sfxmake({"-m", "2", "--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.out, StartsWith("usage: sfxmake [-f] [-m METHOD]"));
    EXPECT_EQ(listing(), (std::vector<std::string>{"A.TXT", "B.BIN", "one", "two"}));
}

// --- Existing files, mistyped commands ------------------------------------

TEST_F(Create, NoCommandReplacesOnlyAFileOfOursAndNeverWithASelfExtractingFile)
{
    write("ARC", end_only());
    ASSERT_EQ(sfxmake({"create", "SFX.EXE", "A.TXT"}).status, 0);
    ASSERT_EQ(sfxmake({"create", "OTHER.EXE", "B.BIN"}).status, 0);
    // The contents are held in memory because the cases that succeed overwrite the files. They are
    // written back before each case, so the order of the cases does not matter.
    const std::vector<std::pair<std::string, byte_vec>> files = {
        {"stdio.h", bytes_of("#pragma once\n")},
        {"SFX.EXE", read("SFX.EXE")},
        {"OTHER.EXE", read("OTHER.EXE")},
        {"OLD.EXE", dos_era_file()},
    };
    // The text stops inside an open parenthesis; each expected message that uses it adds its own
    // advice and the closing one.
    const std::string dos = ": exists and is a DOS self-extracting file, not one built on our stubs (";
    struct {
        std::vector<std::string> args;
        std::string target;
        std::string message; // empty: replaced
    } cases[] = {
        // OUT forgotten: the first FILE would have become an executable.
        {{"stdio.h", "A.TXT"}, "stdio.h", "stdio.h: exists and is not a self-extracting file (-f replaces it)"},
        {{"-a", "ARC", "stdio.h"}, "stdio.h", "stdio.h: exists and is not a self-extracting file (-f replaces it)"},
        {{"create", "stdio.h", "A.TXT"}, "stdio.h", "stdio.h: exists (-f replaces it)"},
        {{"wrap", "ARC", "stdio.h"}, "stdio.h", "stdio.h: exists (-f replaces it)"},
        // The explicit commands want -f even for a self-extracting file.
        {{"create", "SFX.EXE", "B.BIN"}, "SFX.EXE", "SFX.EXE: exists (-f replaces it)"},
        {{"wrap", "ARC", "SFX.EXE"}, "SFX.EXE", "SFX.EXE: exists (-f replaces it)"},
        // The conversion with 'wrap' forgotten: OUT is of the DOS era, not ours.
        {{"OLD.EXE", "OTHER.EXE"}, "OLD.EXE",
         "OLD.EXE" + dos + "did you mean 'sfxmake wrap OLD.EXE OTHER.EXE'? -f replaces it)"},
        {{"OLD.EXE", "A.TXT", "B.BIN"}, "OLD.EXE",
         "OLD.EXE" + dos + "did you mean 'sfxmake wrap OLD.EXE NEW.EXE'? -f replaces it)"},
        {{"-a", "ARC", "OLD.EXE"}, "OLD.EXE", "OLD.EXE" + dos + "-f replaces it)"},
        // OUT is ours, but a FILE is a self-extracting file itself.
        {{"SFX.EXE", "OLD.EXE"}, "SFX.EXE",
         "SFX.EXE: exists, a self-extracting file, and OLD.EXE is a self-extracting file too (did you "
         "mean 'sfxmake wrap OLD.EXE SFX.EXE'? -f packs it all the same)"},
        {{"SFX.EXE", "OTHER.EXE"}, "SFX.EXE",
         "SFX.EXE: exists, a self-extracting file, and OTHER.EXE is a self-extracting file too (-f packs it "
         "all the same)"},
        {{"SFX.EXE", "A.TXT", "OTHER.EXE", "OLD.EXE"}, "SFX.EXE",
         "SFX.EXE: exists, a self-extracting file, and OTHER.EXE, OLD.EXE are self-extracting files too "
         "(-f packs them all the same)"},
        // Rebuilt in place (ours, from plain files), converted into ours, forced.
        {{"SFX.EXE", "B.BIN"}, "SFX.EXE", ""},
        {{"-a", "ARC", "SFX.EXE"}, "SFX.EXE", ""},
        {{"-a", "OLD.EXE", "SFX.EXE"}, "SFX.EXE", ""},
        {{"-f", "stdio.h", "A.TXT"}, "stdio.h", ""},
        {{"-f", "OLD.EXE", "OTHER.EXE"}, "OLD.EXE", ""},
        {{"-f", "SFX.EXE", "OTHER.EXE"}, "SFX.EXE", ""},
        {{"create", "--force", "SFX.EXE", "B.BIN"}, "SFX.EXE", ""},
        {{"wrap", "-f", "ARC", "SFX.EXE"}, "SFX.EXE", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(shown(c.args));
        for (const auto &f : files)
            write(f.first, f.second, 0755);
        const std::vector<std::string> before = listing();
        proc_result r = sfxmake(c.args);
        // This holds for refusals and successes alike, because OUT already exists in each case: a
        // replacement changes its content but adds no name.
        EXPECT_EQ(listing(), before);
        for (const auto &f : files) {
            // Files other than the target, and the target itself after a refusal, must keep their
            // bytes. For "-f stdio.h A.TXT" that means three files unchanged, while stdio.h goes
            // on to the checks below.
            if (f.first != c.target || !c.message.empty()) {
                EXPECT_EQ(read(f.first), f.second) << f.first;
                continue;
            }
            EXPECT_EQ(r.status, 0) << r.err;
            const byte_vec now = read(f.first);
            // The marker shows that the file is built on one of our stubs. SFX.EXE had it before
            // the run too, so the comparison after it is needed to prove a change; the cases that
            // rebuild SFX.EXE therefore use other input than the A.TXT it was made from.
            EXPECT_GE(find_patch_marker(now.data(), now.size()), 0);
            EXPECT_NE(now, f.second);
        }
        if (!c.message.empty()) {
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.err, "sfxmake: " + c.message + "\n");
        }
    }
}

TEST_F(Create, NoInputIsOutWithOrWithoutForce)
{
    ASSERT_EQ(sfxmake({"create", "PKG.EXE", "A.TXT"}).status, 0);
    // A hard link is the same file under a name unrelated to OUT, so comparing paths would miss
    // it; the cases with LINK.EXE need the files themselves compared.
    ASSERT_EQ(link(path("PKG.EXE").c_str(), path("LINK.EXE").c_str()), 0);
    const byte_vec pkg = read("PKG.EXE"), a = read("A.TXT");
    const std::string is_out = ": the file being written cannot be an input";
    // The message repeats OUT in parentheses when the input is spelled differently: ./PKG.EXE gets
    // "(PKG.EXE)", PKG.EXE gets nothing.
    struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"create", "-f", "A.TXT", "A.TXT", "B.BIN"}, "A.TXT: is OUT itself" + is_out},
        {{"A.TXT", "B.BIN", "A.TXT"}, "A.TXT: is OUT itself" + is_out},
        // Run a second time, "sfxmake PKG.EXE *" would pack the old PKG.EXE.
        {{"PKG.EXE", "A.TXT", "PKG.EXE"}, "PKG.EXE: is OUT itself" + is_out},
        {{"-f", "PKG.EXE", "./PKG.EXE", "B.BIN", "LINK.EXE"},
         "./PKG.EXE: is OUT itself (PKG.EXE)" + is_out + "\nsfxmake: LINK.EXE: is OUT itself (PKG.EXE)" + is_out},
        // OUT not there yet: the same path.
        {{"create", "NEW.EXE", "A.TXT", "one/../NEW.EXE"}, "one/../NEW.EXE: is OUT itself (NEW.EXE)" + is_out},
        {{"wrap", "-f", "PKG.EXE", "PKG.EXE"}, "PKG.EXE: is OUT itself" + is_out},
        {{"-a", "LINK.EXE", "-f", "PKG.EXE"}, "LINK.EXE: is OUT itself (PKG.EXE)" + is_out},
    };
    const std::vector<std::string> before = listing();
    for (const auto &c : cases) {
        SCOPED_TRACE(shown(c.args));
        proc_result r = sfxmake(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "sfxmake: " + c.err + "\n");
        EXPECT_EQ(listing(), before);
        // PKG.EXE and A.TXT are each OUT in some of the cases, so both are compared with the
        // copies taken before the loop.
        EXPECT_EQ(read("PKG.EXE"), pkg);
        EXPECT_EQ(read("A.TXT"), a);
    }
}

TEST_F(Create, OutGetsEveryPermissionLessTheUmask)
{
    write("ARC", end_only());
    for (mode_t mask : {022u, 077u, 002u, 027u, 0u}) {
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{"create", "-f", "T.EXE", "A.TXT"},
              std::vector<std::string>{"wrap", "-f", "ARC", "T.EXE"}}) {
            // The mask appears in decimal in this label: 077 shows as 63.
            SCOPED_TRACE(args[0] + " under umask " + std::to_string(mask));
            run_opts o;
            o.umask = mask;
            proc_result r = sfxmake(args, o);
            ASSERT_EQ(r.status, 0) << r.err;
            struct stat st;
            ASSERT_EQ(stat(path("T.EXE").c_str(), &st), 0);
            // The masks give 0755, 0700, 0775, 0750 and 0777 in turn. T.EXE stays from round to
            // round, which is why both commands carry -f, and a mode kept from the replaced file
            // would show as soon as the mask changes.
            EXPECT_EQ(st.st_mode & 07777, 0777u & ~mask);
        }
    }
}

TEST_F(Create, AFirstWordNearACommandIsRefusedWithTheLikelyOne)
{
    // An existing file gives commands such as list and test an operand, so the refusal can only be
    // about the first word.
    write("PKG.EXE", [] {
        byte_vec a;
        append_end(&a);
        return a;
    }());
    // The words cover swapped letters (lsit), a missing one (lst), an extra one (careate) and a
    // difference of case alone (LIST). "help" counts as a command here as well.
    struct {
        const char *word, *meant;
    } typos[] = {
        {"lsit", "list"}, {"lst", "list"}, {"tset", "test"}, {"extarct", "extract"}, {"extrac", "extract"},
        {"crate", "create"}, {"careate", "create"}, {"warp", "wrap"}, {"wrp", "wrap"}, {"targest", "targets"},
        {"hlep", "help"}, {"LIST", "list"}, {"verison", "version"},
    };
    const std::vector<std::string> before = listing();
    for (const auto &t : typos) {
        SCOPED_TRACE(t.word);
        proc_result r = sfxmake({t.word, "PKG.EXE"});
        EXPECT_EQ(r.status, 2);
        // The whole text is compared, including the way out it offers: a file really to be called
        // lsit is given as ./lsit, which the loop further down does.
        EXPECT_EQ(r.err, std::string("sfxmake: unknown command '") + t.word + "' (did you mean '" + t.meant
                             + "'? An OUT of that name is given as ./" + t.word + ")\nTry 'sfxmake --help'.\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(listing(), before);
    }
    // Further away, or not a word of letters: an OUT, as always.
    for (const char *out : {"./lsit", "lsit.exe", "setup", "PACKAGE"}) {
        SCOPED_TRACE(out);
        proc_result r = sfxmake({out, "A.TXT"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(exists(out));
    }
}

// --- What wrap takes ---------------------------------------------------------

TEST_F(Create, WrapRefusesAnArchiveTheStubWouldNotWalkToItsEnd)
{
    // Two whole members without an end marker. The broken archives are made from this one or from
    // its copy with the marker, so their offsets follow from good.size() and first_len.
    byte_vec good;
    byte_vec one = bytes_of("one\n");
    append_raw(&good, {METHOD_STORED, "ONE.TXT", one, crc_of(one), 4});
    const size_t first_len = good.size();
    byte_vec two = test_data::noise(500, 4);
    append_raw(&good, {METHOD_STORED, "TWO.BIN", two, crc_of(two), 500});
    byte_vec with_end = good;
    append_end(&with_end);

    byte_vec bad_header = good;
    bad_header.push_back('x');
    byte_vec short_header = good;
    // The three bytes begin a header properly and then stop, so the complaint is about the file's
    // end. A single 0x1A, built next, has a message of its own.
    short_header.insert(short_header.end(), {0x1A, 0x02, 'S'});
    byte_vec one_byte = good;
    one_byte.push_back(0x1A);
    // A stored member's header takes 29 bytes here. With 4 bytes of data first_len is 33, so the
    // data of TWO.BIN begin at 62, and keeping 100 of its 500 bytes cuts the file at 162.
    byte_vec cut(with_end.begin(), with_end.begin() + static_cast<long>(first_len + 29 + 100));
    struct {
        const char *label;
        byte_vec archive;
        std::string what;
    } cases[] = {
        {"a text file", bytes_of("Dear reader,\nthis is no archive.\n"),
         "at offset 0: no member header (the byte there is 0x44; every header begins with 0x1A)"},
        {"stray byte behind a member", bad_header,
         "at offset " + std::to_string(good.size()) + ": no member header (the byte there is 0x78; every "
         "header begins with 0x1A)"},
        {"header cut short", short_header,
         "at offset " + std::to_string(good.size()) + ": a member header is cut short by the end of the file"},
        {"one byte of a header", one_byte,
         "at offset " + std::to_string(good.size()) + ": the file ends one byte into a member header"},
        {"download cut inside a member", cut,
         "the archive ends inside member TWO.BIN (at offset " + std::to_string(first_len + 29)
             + ", 100 of its 500 packed bytes are there)"},
        {"no end marker", good, "the archive ends at offset " + std::to_string(good.size()) + " without its end marker"},
        {"empty", {}, "the archive ends at offset 0 without its end marker"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        write("ARC", c.archive);
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{"wrap", "ARC", "W.EXE"}, std::vector<std::string>{"-a", "ARC", "W.EXE"}}) {
            proc_result r = sfxmake(args);
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.err, "sfxmake: ARC: the stub would not walk this archive to its end: " + c.what
                                 + " (-f wraps it all the same)\n");
            EXPECT_FALSE(exists("W.EXE"));
        }
        proc_result r = sfxmake({"wrap", "-f", "ARC", "W.EXE"});
        EXPECT_EQ(r.status, 0);
        // With -f the same finding turns from an error into a notice: the reason is still printed,
        // but the status is 0 and the file is written.
        EXPECT_EQ(r.err, "sfxmake: ARC: wrapped all the same: " + c.what + "\n");
        byte_vec out = read("W.EXE");
        ASSERT_GE(out.size(), c.archive.size());
        // The comparison counts back from the end, so the stub's length is not needed. The size
        // check before it keeps the iterator from going below the beginning.
        EXPECT_TRUE(std::equal(c.archive.begin(), c.archive.end(), out.end() - static_cast<long>(c.archive.size())));
        // The next case expects no W.EXE after its refusals, so the forced one has to go first.
        unlink(path("W.EXE").c_str());
    }
    // The counterpart to the cases above: the same two members with their end marker are wrapped
    // without -f and without a word.
    write("ARC", with_end);
    proc_result r = sfxmake({"wrap", "ARC", "W.EXE"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

// --- Names over 12 bytes, and what is no file -------------------------------

TEST_F(Create, EveryTooLongNameIsNamedAtOnce)
{
    write("a-rather-long-name.txt", bytes_of("1"));
    write("another long one.c", bytes_of("2"));
    write("OK.TXT", bytes_of("3"));
    proc_result r = sfxmake({"create", "T.EXE", "a-rather-long-name.txt", "OK.TXT", "one/../another long one.c"});
    EXPECT_EQ(r.status, 2);
    // Files are named as they were given, but the length is that of the base name: "another long
    // one.c" has 18 bytes, and one/../ is not counted.
    EXPECT_EQ(r.err, "sfxmake: names too long: member names are at most 12 bytes (code page 437): "
                     "a-rather-long-name.txt (22), one/../another long one.c (18); --short-names gives "
                     "them DOS 8.3 names\n");
    EXPECT_FALSE(exists("T.EXE"));

    // A directory and a name the page lacks are named in the same go.
    r = sfxmake({"create", "T.EXE", "a-rather-long-name.txt", "one", "OK.TXT"});
    EXPECT_EQ(r.status, 2);
    // The directory is reported first although it comes second on the command line, and the long
    // name is not dropped because of it.
    EXPECT_EQ(r.err, "sfxmake: one: is a directory: members are plain files (an archive holds no "
                     "directories, so no tree can be stored)\n"
                     "sfxmake: names too long: member names are at most 12 bytes (code page 437): "
                     "a-rather-long-name.txt (22); --short-names gives them DOS 8.3 names\n");
}

TEST_F(Create, TwoFilesOfOneBaseNameAreRefusedTogether)
{
    ASSERT_EQ(mkdir(path("d1").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(path("d2").c_str(), 0755), 0);
    write("d1/A.TXT", bytes_of("first"));
    write("d2/A.TXT", bytes_of("second"));
    write("B.TXT", bytes_of("3"));
    proc_result r = sfxmake({"create", "T.EXE", "d1/A.TXT", "B.TXT", "d2/A.TXT", "d1/A.TXT"});
    EXPECT_EQ(r.status, 2);
    // Each later file is paired with the first holder of the name, so three files give two lines.
    // Giving the very same path twice is refused too.
    EXPECT_EQ(r.err, "sfxmake: d1/A.TXT and d2/A.TXT would both be member 'A.TXT': member names must differ\n"
                     "sfxmake: d1/A.TXT and d1/A.TXT would both be member 'A.TXT': member names must differ\n");
    EXPECT_FALSE(exists("T.EXE"));

    // Names that differ only in case are two files on this system, and stay.
    write("a.txt", bytes_of("lower"));
    r = sfxmake({"create", "T.EXE", "d1/A.TXT", "a.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(Create, ShortNamesMapsEveryLongNameToAUniqueDosName)
{
    // The order matters, as an earlier file keeps the plain name. For a-rather-long-name2.html,
    // A-RATHER.HTM is taken, so the base is cut to six characters and gets ~1, making eight again.
    // The extension counts in this: A-RATHER.TXT does not clash. Blanks and dots before the last
    // are dropped, and + becomes an underscore.
    struct {
        std::string file, shown; // shown: the DOS name the stub extracts
    } files[] = {
        {"a-rather-long-name.txt", "A-RATHER.TXT"},
        {"a-rather-long-name.html", "A-RATHER.HTM"},
        {"a-rather-long-name2.html", "A-RATH~1.HTM"},
        {"a-rather-long-name3.html", "A-RATH~2.HTM"},
        {"another long one.c", "ANOTHERL.C"},
        {"with+plus;and=more.markdown", "WITH_PLU.MAR"},
        {"no-extension-at-all", "NO-EXTEN"},
        {"caf\u00e9-au-lait.text", "CAF\u00c9-AU-.TEX"},
        {"kept.txt", "kept.txt"},
        {"KEPT.TXTX.TX", "KEPT.TXTX.TX"}, // 12 bytes: not mapped
        {"KEPT.TXT.long", "KEPTTXT.LON"},
        {"keptTXT.lonXX", "KEPTTX~1.LON"}, // the name before has that one
    };
    std::vector<std::string> args = {"create", "--short-names", "-m", "2", "S.EXE"};
    std::string mapping;
    for (const auto &f : files) {
        write(f.file, bytes_of(f.file));
        args.push_back(f.file);
        // Only names that change are announced, in the order of the arguments, so kept.txt and
        // KEPT.TXTX.TX add nothing to the expected output.
        if (f.file != f.shown)
            mapping += f.file + " -> " + f.shown + "\n";
    }
    proc_result r = sfxmake(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, mapping);
    ASSERT_EQ(mkdir(path("run").c_str(), 0755), 0);
    r = sfxmake({"extract", "-d", "run", "S.EXE"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    for (const auto &f : files) {
        SCOPED_TRACE(f.file);
        // Each file holds its own original name as content, so two members that had exchanged
        // their short names would be noticed.
        EXPECT_EQ(read("run/" + f.shown), bytes_of(f.file));
    }
    // The count rules out further files in the directory, beyond the names checked one by one
    // above.
    EXPECT_EQ(listing("run").size(), std::size(files));
}

} // namespace
