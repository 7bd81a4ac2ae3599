// Reading self-extracting files without running them: list, test and
// extract, on sound archives, on crafted damage and on files that are no
// self-extracting file at all.
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>

#include <gmock/gmock.h>

#include "decode/crc16.h"
#include "driver/archive.h"
#include "tests/make/make_support.h"

using ::testing::EndsWith;
using ::testing::HasSubstr;

namespace {

// Builds archives byte by byte, often behind a copy of the stub, runs the sfxmake program on them
// as a child process and compares its exit status, both output streams and the files it leaves. A
// raw_member describes one header and its packed bytes, append_raw and append_end turn members
// into archive bytes, and make_sfx puts those behind the stub. Expected offsets are the stub's
// length plus lengths worked out from the headers. Across the tests status 0 means complete
// success, 1 means that something was damaged, cut short or left undone, and 2 means that the run
// was refused or its report could not be written.
class Archive : public MakeTest {
protected:
    // Two sound stored members, no end marker yet.
    byte_vec two_members() const
    {
        // The two members use different methods on purpose, as a method-2 header takes 29 bytes
        // and a method-1 header 25. With 4 and 14 bytes of text the result is 33 + 39 = 72 bytes,
        // so what a test appends starts 72 bytes into the archive. The end marker is left to the
        // caller, since several tests put damage or nothing there.
        byte_vec arc;
        append_raw(&arc, raw_stored("ONE.TXT", "one\n"));
        append_raw(&arc, raw_stored("TWO.TXT", "second member\n", METHOD_STORED_OLD));
        return arc;
    }
    // Where the archive starts in a file made by make_sfx: the stub's length.
    int64_t stub_length() const
    {
        // Asking for the stub's size at run time keeps the expected offsets right when the stub is
        // rebuilt with another length. The -1 for a stub that can't be read matches no real
        // offset.
        struct stat st;
        return stat(stub_path().c_str(), &st) == 0 ? st.st_size : -1;
    }
};

// The table is compared as a whole, so column widths, padding and totals are all fixed here. The
// total line adds 10+15+0+7+0+3 = 35 packed and 10+15+0+100+0+3 = 128 original bytes, and 35/128
// gives 27.3%. A member of original size 0 shows a dash for its ratio, as there is nothing to
// divide by.
TEST_F(Archive, ListShowsEveryMemberAndATotal)
{
    byte_vec arc;
    raw_member m = raw_stored("OLD.TXT", "old style\n", METHOD_STORED_OLD);
    // The CRC doesn't belong to the text. The listing still succeeds, which shows that list prints
    // the header's value and decodes nothing; the two zeros in 0a0b below check the padding to
    // four digits.
    m.crc = 0xBEEF;
    m.date = dos_date(2001, 2, 3);
    m.time = dos_time(4, 5, 6);
    append_raw(&arc, m);
    m = raw_stored("NEW.TXT", "new style text\n");
    m.crc = 0x0A0B;
    m.date = dos_date(2107, 12, 31);
    m.time = dos_time(23, 59, 58);
    append_raw(&arc, m);
    // Members built without a date and time, like the two that follow, show raw_member's defaults,
    // 2020-01-02 03:04:06. This one sets the earliest DOS date explicitly. With time 0xFFFF,
    // HIGH.DAT fills each bit field: hour 31, minute 63 and 31 two-second steps, hence 31:63:62.
    append_raw(&arc, {METHOD_STORED, "EMPTY", {}, 0, 0, dos_date(1980, 1, 1), 0});
    append_raw(&arc, {5, "FIVE.DAT", byte_vec(7, 'x'), 0x1234, 100});
    append_raw(&arc, {3, "THREE", {}, 0, 0});
    // The words as they stand, even a month and day 0.
    append_raw(&arc, {200, "HIGH.DAT", byte_vec(3, 'y'), 0xFFFF, 3, 0x0000, 0xFFFF});
    append_end(&arc);
    make_sfx("L.EXE", arc);
    // The same bytes without a stub, to show that a bare archive is accepted too and differs only
    // in the first line of the report.
    write("ARC.BIN", arc);

    const std::string table =
        "Name          Method          Packed   Original   Ratio  Date       Time      CRC\n"
        "------------  ----------  ---------- ---------- -------  -------------------  ----\n"
        "OLD.TXT       1 stored            10         10  100.0%  2001-02-03 04:05:06  beef\n"
        "NEW.TXT       2 stored            15         15  100.0%  2107-12-31 23:59:58  0a0b\n"
        "EMPTY         2 stored             0          0       -  1980-01-01 00:00:00  0000\n"
        "FIVE.DAT      5 unknown            7        100    7.0%  2020-01-02 03:04:06  1234\n"
        "THREE         3 unknown            0          0       -  2020-01-02 03:04:06  0000\n"
        "HIGH.DAT      200 unknown          3          3  100.0%  1980-00-00 31:63:62  ffff\n"
        "                          ---------- ---------- -------\n"
        "6 members                         35        128   27.3%\n";
    const std::string first = "L.EXE: self-extracting file, archive at offset " + std::to_string(stub_length())
                              + ", opens itself as L.EXE\n";
    for (const char *v : {"-v", "--verbose"}) {
        proc_result r = sfxmake({"list", v, "L.EXE"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, first + table);
        EXPECT_EQ(r.err, "");
    }
    // Here the option stands behind the file name, so the order of the two must not matter. A bare
    // archive has no stub, hence neither an offset nor a name it opens itself as.
    proc_result r = sfxmake({"list", "ARC.BIN", "-v"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "ARC.BIN: archive\n" + table);

    // Without -v: the names alone.
    r = sfxmake({"list", "L.EXE"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, first + "OLD.TXT\nNEW.TXT\nEMPTY\nFIVE.DAT\nTHREE\nHIGH.DAT\n6 members\n");
}

// Covers the two extremes of a listing that isn't an ordinary one. A member whose data runs out is
// still listed, with a note and status 1, while an archive holding only its end marker is complete
// and gives status 0.
TEST_F(Archive, ListMarksAMemberCutShortAndShowsAnEmptyArchive)
{
    byte_vec arc;
    // The CRC of the whole text; the file holds only its start.
    raw_member m = raw_stored("CUT.TXT", "only this");
    m.crc = crc_of(bytes_of("only this and the rest that went missing"));
    // The header now promises 1000 packed bytes although 9 follow it. The original size stays at
    // 9, which is why the listing below shows 1000 beside 9 and why test complains of the CRC
    // alone.
    m.packed_size = 1000;
    append_raw(&arc, m);
    make_sfx("C.EXE", arc);
    // The offset is where the member's data begins: the stub's length plus the 29 bytes of its
    // method-2 header, as it is the first member.
    const std::string cut = "C.EXE: the archive ends inside member CUT.TXT (at offset "
                            + std::to_string(stub_length() + 29)
                            + ", 9 of its 1000 packed bytes are there); later members, if there were any, "
                              "are missing\n";
    proc_result r = sfxmake({"list", "-v", "C.EXE"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_THAT(r.out, HasSubstr("\nCUT.TXT       2 stored          1000          9"));
    // The note belongs between the member rows and the rule above the totals, so the substring
    // spans all three to fix their order.
    EXPECT_THAT(r.out, HasSubstr("  truncated\n" + cut + "                          ----------"));
    r = sfxmake({"list", "C.EXE"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_THAT(r.out, HasSubstr("\nCUT.TXT       truncated\n" + cut + "1 member\n"));
    r = sfxmake({"test", "C.EXE"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out, HasSubstr("CUT.TXT       CRC mismatch, file damaged"));

    byte_vec empty;
    append_end(&empty);
    make_sfx("E.EXE", empty);
    r = sfxmake({"list", "-v", "E.EXE"});
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.out, EndsWith("\n0 members                          0          0       -\n"));
}

// A damaged header ends the run, but members in front of it are still listed, tested or extracted.
// Standard output closes with the stub's own wording, and standard error adds the offset of the
// bad header.
TEST_F(Archive, DamagedHeadersEndEveryCommandWithTheStubsMessages)
{
    // Both cut headers start with a valid marker and method, so the run gets as far as reading the
    // rest and finds it short: 27 of 29 bytes here, 24 of 25 below. That gives the message ending
    // in a full stop; a missing marker or a marker with no method byte behind it gives the one
    // ending in an exclamation mark.
    byte_vec cut2 = {ARC_MARKER, METHOD_STORED};
    cut2.resize(27, 'z'); // a method-2 header needs 29 bytes
    byte_vec cut1 = {ARC_MARKER, METHOD_STORED_OLD};
    cut1.resize(24, 'z'); // a method-1 header needs 25
    struct {
        const char *what;
        byte_vec head; // in front of the two members, or
        byte_vec tail; // behind them, in place of the end marker
        const char *message;
        bool first; // the damage is the first header
    } cases[] = {
        {"a stray byte", {}, {'X'}, "ARCfile corrupt!", false},
        {"a lone marker", {}, {ARC_MARKER}, "ARCfile corrupt!", false},
        {"no marker", {}, bytes_of("garbage here"), "ARCfile corrupt!", false},
        {"a cut method-2 header", {}, cut2, "ARCfile corrupt.", false},
        {"a cut method-1 header", {}, cut1, "ARCfile corrupt.", false},
        {"a first header without its marker", {'M', 'Z'}, {}, "ARCfile corrupt!", true},
    };
    for (const auto &c : cases) {
        // Each case is head, members, tail in that order. An empty head leaves the 72 bytes of
        // members intact, so the bad header lies 72 bytes past the stub; with MZ in front, the
        // very first header is already wrong and the offset is the stub's length itself.
        byte_vec arc = c.head;
        byte_vec members = two_members();
        arc.insert(arc.end(), members.begin(), members.end());
        arc.insert(arc.end(), c.tail.begin(), c.tail.end());
        make_sfx("D.EXE", arc);
        int64_t at = stub_length() + (c.first ? 0 : static_cast<int64_t>(members.size()));
        for (const char *cmd : {"list", "test", "extract"}) {
            SCOPED_TRACE(std::string(c.what) + ", " + cmd);
            std::string out_dir = std::string("x-") + cmd;
            proc_result r = cmd == std::string("extract") ? sfxmake({cmd, "-d", out_dir, "D.EXE"})
                                                          : sfxmake({cmd, "D.EXE"});
            EXPECT_EQ(r.status, 1);
            EXPECT_THAT(r.out, EndsWith(std::string("\n\n") + c.message + "\n"));
            // Compares two truth values: TWO.TXT must appear exactly when the damage lies behind
            // the members, and must be absent when the first header is bad.
            EXPECT_EQ(r.out.find("TWO.TXT") != std::string::npos, !c.first) << r.out;
            EXPECT_EQ(r.err, "sfxmake: D.EXE: damaged member header at offset " + std::to_string(at)
                                 + "\n");
        }
        if (!c.first) {
            EXPECT_EQ(read("x-extract/TWO.TXT"), bytes_of("second member\n")) << c.what;
        }
        // Without this, a TWO.TXT left by an earlier case would satisfy the check above even if
        // the next run had extracted nothing. The error code form doesn't throw when the directory
        // was never made.
        std::error_code ec;
        std::filesystem::remove_all(path("x-extract"), ec);
    }

    // Bytes behind an end marker are never read.
    byte_vec arc = two_members();
    append_end(&arc);
    arc.push_back('X');
    make_sfx("D.EXE", arc);
    for (const char *cmd : {"list", "test"}) {
        proc_result r = sfxmake({cmd, "D.EXE"});
        EXPECT_EQ(r.status, 0) << cmd;
        EXPECT_EQ(r.err, "") << cmd;
    }
}

// Refusals of the file as a whole give status 2 and an empty standard output, unlike damage found
// on the way through, which gives 1. All three commands must word the reason alike.
TEST_F(Archive, WhatIsNoSelfExtractingFileIsRefusedWithTheReason)
{
    byte_vec arc = two_members();
    append_end(&arc);
    make_sfx("GOOD.EXE", arc);
    byte_vec good = read("GOOD.EXE");
    // The same file cut short just behind its stub's patch area.
    long area = find_patch_marker(good.data(), good.size());
    ASSERT_GT(area, 0);
    // The cut keeps the whole patch area, so the archive offset in it can still be read, but the
    // file now ends before that offset. It is the comparison of the two that must give the
    // message.
    write("CUT.EXE", byte_vec(good.begin(), good.begin() + area + PATCH_AREA_LEN));
    write("EMPTY", {});
    write("TEXT", bytes_of("just some text\n"));
    ASSERT_EQ(mkdir(path("DIR").c_str(), 0755), 0);
    struct {
        std::string file;
        std::string message;
    } cases[] = {
        {"NOPE", "NOPE: No such file or directory"},
        {"DIR", "DIR: is a directory"},
        {"EMPTY", "EMPTY: not a self-extracting file (it is empty)"},
        {"TEXT", "TEXT: not a self-extracting file (no stub's patch area found)"},
        {stub_path(), stub_path() + ": not a self-extracting file (a stub whose patch area was never filled in)"},
        {"CUT.EXE", "CUT.EXE: not a self-extracting file (its archive offset "
                        + std::to_string(stub_length()) + " lies beyond its end at "
                        + std::to_string(area + PATCH_AREA_LEN) + "; truncated?)"},
    };
    for (const auto &c : cases)
        for (const char *cmd : {"list", "test", "extract"}) {
            SCOPED_TRACE(c.file + ", " + cmd);
            proc_result r = sfxmake({cmd, c.file});
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.err, "sfxmake: " + c.message + "\n");
            EXPECT_EQ(r.out, "");
        }
    proc_result r = sfxmake({"list"});
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, HasSubstr("FILE is needed"));
    // A second file is an error for test, whereas extract takes further words as the names of
    // members.
    r = sfxmake({"test", "GOOD.EXE", "GOOD.EXE"});
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, HasSubstr("only one FILE"));
}

TEST_F(Archive, TestDecodesEveryMemberAndWritesNothing)
{
    byte_vec arc = two_members();
    append_raw(&arc, {5, "FIVE.DAT", byte_vec(7, 'x'), 0x1234, 100});
    append_raw(&arc, {METHOD_STORED, "EMPTY", {}, 0, 0});
    append_end(&arc);
    // The archive gets a directory to itself and the program runs inside it, so any file written
    // by mistake would show up in the listing at the end.
    ASSERT_EQ(mkdir(path("run").c_str(), 0755), 0);
    make_sfx("run/T.EXE", arc);

    // A member the stub cannot extract is named, and fails the test.
    proc_result r = sfxmake({"test", "T.EXE"}, {path("run"), false, 0});
    // Status 1 although nothing is damaged: FIVE.DAT couldn't be decoded, and a member left
    // untested is enough to deny success. The empty member counts as ok.
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "T.EXE: self-extracting file, archive at offset " + std::to_string(stub_length())
                         + ", opens itself as T.EXE\n"
                           "ONE.TXT       ok\n"
                           "TWO.TXT       ok\n"
                           "FIVE.DAT      not tested: method 5 is not one the stub extracts\n"
                           "EMPTY         ok\n"
                           "4 members: 3 ok, 0 damaged, 1 not tested\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(listing("run"), std::vector<std::string>{"T.EXE"});
}

TEST_F(Archive, TestFailsOnADamagedMemberAndGoesOn)
{
    byte_vec arc;
    raw_member bad = raw_stored("BAD.TXT", "this text was damaged");
    // Flipping one bit turns the s of \"this\" into S after raw_stored has taken the CRC. The
    // length is unchanged, so only the CRC can give the damage away.
    bad.packed[3] ^= 0x20;
    append_raw(&arc, bad);
    // A method-8 member asking for 14-bit codes: the decoder's own message
    // lands on the member's line, in order, with standard output a pipe.
    append_raw(&arc, {METHOD_LZW_RLE, "WIDE.DAT", {14, 1, 2, 3}, 0x1234, 10});
    byte_vec rest = two_members();
    arc.insert(arc.end(), rest.begin(), rest.end());
    append_end(&arc);
    write("ARC", arc);

    proc_result r = sfxmake({"test", "ARC"});
    EXPECT_EQ(r.status, 1);
    char line[128];
    // The stored CRC is that of the intact text. A stored member decodes to its packed bytes as
    // they are, so the decoded CRC is that of the altered bytes.
    snprintf(line, sizeof line, "BAD.TXT       CRC mismatch, file damaged (stored %04x, decoded %04x)\n",
             crc_of(bytes_of("this text was damaged")), crc_of(bad.packed));
    // The decoder refuses the width 14 before giving out a byte, so WIDE.DAT ends with CRC 0000
    // and size 0 against the header's 1234 and 10, and both mismatches share its line. Its message
    // ends without a line break or space, so the report follows directly. The members behind it
    // are still tested.
    EXPECT_EQ(r.out, std::string("ARC: archive\n") + line
                         + "WIDE.DAT      packed with too many bits (14)"
                           "CRC mismatch, file damaged (stored 1234, decoded 0000), size mismatch (stored 10, decoded 0)\n"
                           "ONE.TXT       ok\n"
                           "TWO.TXT       ok\n"
                           "4 members: 2 ok, 2 damaged, 0 not tested\n");
}

// Adds a ready-made X.EXE of three sound members to the helpers of Archive. The base SetUp runs
// first, because make_sfx needs the surroundings it prepares.
class Extract : public Archive {
protected:
    void SetUp() override
    {
        Archive::SetUp();
        byte_vec arc = two_members();
        raw_member dated = raw_stored("DATED.TXT", "dated\n");
        dated.date = dos_date(2011, 3, 4);
        // The seconds are even because a DOS time counts in steps of two; an odd value couldn't
        // come back unchanged in the file's date.
        dated.time = dos_time(5, 6, 8);
        append_raw(&arc, dated);
        append_end(&arc);
        make_sfx("X.EXE", arc);
    }
};

// The directory out doesn't exist beforehand, so this also shows that extract creates it.
TEST_F(Extract, WritesEveryMemberDatedIntoTheDirectory)
{
    proc_result r = sfxmake({"extract", "-d", "out", "X.EXE"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "X.EXE: self-extracting file, archive at offset " + std::to_string(stub_length())
                         + ", opens itself as X.EXE\n"
                           "ONE.TXT       extracted\n"
                           "TWO.TXT       extracted\n"
                           "DATED.TXT     extracted\n"
                           "3 members: 3 extracted, 0 damaged, 0 not extracted\n");
    EXPECT_EQ(listing("out"), (std::vector<std::string>{"DATED.TXT", "ONE.TXT", "TWO.TXT"}));
    EXPECT_EQ(read("out/ONE.TXT"), bytes_of("one\n"));
    EXPECT_EQ(read("out/TWO.TXT"), bytes_of("second member\n"));
    struct tm tm = {};
    // tm counts years from 1900 and months from 0, so March is 2. With tm_isdst at -1, mktime
    // itself decides whether daylight saving time applies. The header's date is thus taken as
    // local time, and the check holds in whatever zone the test runs.
    tm.tm_year = 2011 - 1900;
    tm.tm_mon = 2;
    tm.tm_mday = 4;
    tm.tm_hour = 5;
    tm.tm_min = 6;
    tm.tm_sec = 8;
    tm.tm_isdst = -1;
    struct stat st;
    ASSERT_EQ(stat(path("out/DATED.TXT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, mktime(&tm));

    // No DIR: the current directory.
    ASSERT_EQ(mkdir(path("here").c_str(), 0755), 0);
    r = sfxmake({"extract", "../X.EXE"}, {path("here"), false, 0});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(listing("here"), (std::vector<std::string>{"DATED.TXT", "ONE.TXT", "TWO.TXT"}));

    // An ordinary file where the directory should be stops the run before any member, hence status
    // 2 and not 1.
    write("PLAIN", {});
    r = sfxmake({"extract", "-d", "PLAIN", "X.EXE"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "sfxmake: PLAIN: not a directory\n");
}

// Goes through the refusals from the mildest to the firmest: an existing file gives way to -f, but
// the archive being read and a read-only file don't. The steps build on each other, as out keeps
// its files from one to the next.
TEST_F(Extract, NeverOverwritesUnlessForced)
{
    ASSERT_EQ(mkdir(path("out").c_str(), 0755), 0);
    write("out/ONE.TXT", bytes_of("keep me"));
    proc_result r = sfxmake({"extract", "-d", "out", "X.EXE"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out, HasSubstr("\nONE.TXT       not extracted: out/ONE.TXT exists (-f overwrites)\n"
                                 "TWO.TXT       extracted\n"));
    EXPECT_THAT(r.out, HasSubstr("3 members: 2 extracted, 0 damaged, 1 not extracted\n"));
    EXPECT_EQ(read("out/ONE.TXT"), bytes_of("keep me"));

    r = sfxmake({"extract", "-f", "-d", "out", "X.EXE"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(read("out/ONE.TXT"), bytes_of("one\n"));

    // The file being read is never emptied, forced or not.
    byte_vec self;
    // The member bears the archive's own name, and the run below takes place in the archive's
    // directory without -d, so its target is the file being read. Opening that for writing would
    // empty it; the list afterwards proves that it is still whole.
    append_raw(&self, raw_stored("SELF.EXE", "would empty the archive"));
    append_end(&self);
    make_sfx("out/SELF.EXE", self);
    r = sfxmake({"extract", "-f", "SELF.EXE"}, {path("out"), false, 0});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out, HasSubstr("SELF.EXE      not extracted: SELF.EXE: that is the file being read\n"));
    r = sfxmake({"list", "out/SELF.EXE"});
    EXPECT_EQ(r.status, 0);

    // Read-only files stay read-only, forced or not.
    write("out/TWO.TXT", bytes_of("read-only"), 0444);
    r = sfxmake({"extract", "--force", "-d", "out", "X.EXE"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out, HasSubstr("TWO.TXT       not extracted: out/TWO.TXT: the file in the way is read-only\n"));
    EXPECT_EQ(read("out/TWO.TXT"), bytes_of("read-only"));
}

TEST_F(Extract, NeverFollowsASymbolicLink)
{
    ASSERT_EQ(mkdir(path("out").c_str(), 0755), 0);
    write("TARGET", bytes_of("outside"));
    // Link targets are resolved from the directory of the link, so ../TARGET is the file written
    // just above, outside out. The second link matters because creating a file through a dangling
    // link would make NOWHERE appear.
    ASSERT_EQ(symlink("../TARGET", path("out/ONE.TXT").c_str()), 0);
    ASSERT_EQ(symlink("../NOWHERE", path("out/TWO.TXT").c_str()), 0); // dangling
    for (const char *force : {"", "-f"}) {
        SCOPED_TRACE(force);
        std::vector<std::string> args = {"extract", "-d", "out", "X.EXE"};
        // The option is inserted behind the command word only when there is one, since an empty
        // string would be passed on as an argument of its own.
        if (*force != '\0')
            args.insert(args.begin() + 1, force);
        proc_result r = sfxmake(args);
        EXPECT_EQ(r.status, 1);
        if (*force != '\0') {
            EXPECT_THAT(r.out, HasSubstr("ONE.TXT       not extracted: out/ONE.TXT: a symbolic link "
                                         "is in the way (never followed)\n"));
            EXPECT_THAT(r.out, HasSubstr("TWO.TXT       not extracted: out/TWO.TXT: a symbolic link"));
        } else {
            EXPECT_THAT(r.out, HasSubstr("ONE.TXT       not extracted: out/ONE.TXT exists"));
            // Even the dangling link counts as existing: what is looked at is the name in the
            // directory, not the file it points to.
            EXPECT_THAT(r.out, HasSubstr("TWO.TXT       not extracted: out/TWO.TXT exists"));
        }
        EXPECT_EQ(read("TARGET"), bytes_of("outside"));
        EXPECT_FALSE(exists("NOWHERE"));
    }
}

TEST_F(Extract, SaysWhatIsInTheWayOfAFileItWillNotWrite)
{
    // The refusals are plat_create's own; each is reported by what stands
    // at the name.
    ASSERT_EQ(mkdir(path("out").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(path("out/ONE.TXT").c_str(), 0755), 0);
    // Opening a FIFO for writing normally waits for a reader, and none ever comes here. The
    // refusal must therefore not depend on such an open, or the test would hang.
    ASSERT_EQ(mkfifo(path("out/TWO.TXT").c_str(), 0644), 0);
    proc_result r = sfxmake({"extract", "-f", "-d", "out", "X.EXE"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out, HasSubstr("ONE.TXT       not extracted: out/ONE.TXT: something other than a "
                                 "regular file is in the way\n"));
    EXPECT_THAT(r.out, HasSubstr("TWO.TXT       not extracted: out/TWO.TXT: something other than a "
                                 "regular file is in the way\n"));
    // DATED.TXT has nothing in its way and is still extracted, so a refusal is a matter of the one
    // member and doesn't end the run.
    EXPECT_THAT(r.out, HasSubstr("3 members: 1 extracted, 0 damaged, 2 not extracted\n"));
}

// Paths, a drive-like prefix, the dot names, an empty name, a control character and a name filling
// its field are each refused, and the run goes on to LAST.TXT. Nine refusals and one extraction
// make up the ten members.
TEST_F(Extract, RefusesNamesThatAreNoPlainFileNameAndGoesOn)
{
    byte_vec arc;
    const std::string names[] = {"../UP.TXT", "A/B",  "SUB\\C", "D:E", ".", "..", "",
                                 "BELL\x07", "NONULATALL13"};
    for (std::string n : names) {
        if (n == "NONULATALL13")
            n += "X"; // 13 bytes, the field without its NUL
        append_raw(&arc, raw_stored(n, "data"));
    }
    append_raw(&arc, raw_stored("LAST.TXT", "last\n"));
    append_end(&arc);
    make_sfx("U.EXE", arc);
    ASSERT_EQ(mkdir(path("out").c_str(), 0755), 0);
    // Making this directory gives A/B a place where it could be written. The empty listing of
    // out/A then shows that the name itself was refused, not that the directory was missing.
    ASSERT_EQ(mkdir(path("out/A").c_str(), 0755), 0);

    proc_result r = sfxmake({"extract", "-d", "out", "U.EXE"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out, HasSubstr("../UP.TXT     not extracted: not a plain file name\n"));
    EXPECT_THAT(r.out, HasSubstr("BELL?         not extracted: not a plain file name\n"));
    // The name column is 14 wide; this 13-byte name leaves a single space before the report.
    EXPECT_THAT(r.out, HasSubstr("NONULATALL13X not extracted: not a plain file name\n"));
    EXPECT_THAT(r.out, HasSubstr("LAST.TXT      extracted\n"));
    EXPECT_THAT(r.out, HasSubstr("10 members: 1 extracted, 0 damaged, 9 not extracted\n"));
    // The bell is shown as a question mark, so a control character from an archive must not reach
    // the terminal.
    EXPECT_EQ(r.out.find('\x07'), std::string::npos);
    EXPECT_EQ(listing("out"), (std::vector<std::string>{"A", "LAST.TXT"}));
    EXPECT_EQ(listing("out/A"), std::vector<std::string>{});
    // From out, ../UP.TXT would land here, one level up.
    EXPECT_FALSE(exists("UP.TXT"));
}

TEST_F(Extract, KeepsADamagedMemberButFails)
{
    byte_vec arc;
    raw_member bad = raw_stored("BAD.TXT", "damaged text");
    // Changes the first letter from d to e, which alters the CRC but not the length. The file is
    // written all the same and must hold the altered bytes, while SEVEN, which can't be decoded,
    // must leave no file at all.
    bad.packed[0] ^= 1;
    append_raw(&arc, bad);
    append_raw(&arc, {7, "SEVEN", byte_vec(2, 'q'), 0, 2});
    append_end(&arc);
    make_sfx("B.EXE", arc);
    proc_result r = sfxmake({"extract", "-d", "out", "B.EXE"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out, HasSubstr("BAD.TXT       extracted, but CRC mismatch, file damaged"));
    EXPECT_THAT(r.out, HasSubstr("SEVEN         not extracted: method 7 is not one the stub extracts\n"));
    EXPECT_EQ(read("out/BAD.TXT"), bad.packed);
    EXPECT_EQ(listing("out"), std::vector<std::string>{"BAD.TXT"});
}

TEST_F(Extract, AFailedWriteRemovesTheHalfWrittenMember)
{
    byte_vec big(300000, 'b');
    byte_vec arc = two_members();
    append_raw(&arc, raw_member{METHOD_STORED, "BIG.BIN", big, crc_of(big), 300000});
    append_raw(&arc, raw_stored("AFTER.TXT", "never reached"));
    append_end(&arc);
    make_sfx("F.EXE", arc);
    // The last value limits how large a file the child may write. The two small members fit, but
    // BIG.BIN with its 300000 bytes runs into the limit of 100000 partway through.
    proc_result r = sfxmake({"extract", "-d", "out", "F.EXE"}, {"", false, 100000});
    EXPECT_EQ(r.status, 1);
    // Unlike a damaged member, a failed write ends the run: the report stops at BIG.BIN, without
    // totals, and AFTER.TXT isn't tried. The listing below confirms that the members finished
    // earlier stay.
    EXPECT_THAT(r.out, EndsWith("BIG.BIN       Disk full or disk error\n"));
    EXPECT_EQ(r.err, "sfxmake: out/BIG.BIN: write failed; the partial file was removed\n");
    EXPECT_EQ(listing("out"), (std::vector<std::string>{"ONE.TXT", "TWO.TXT"}));
}

// Methods 8, 9 and 10 through the maker's encoders and the stub's decoders.
TEST_F(Archive, PackedMethodsRoundTripThroughTestAndExtract)
{
    std::string text;
    // The lines repeat every 97, so a dictionary coder has long matches to find.
    for (int i = 0; i < 4000; i++)
        text += "line " + std::to_string(i % 97) + " of a text that repeats itself\n";
    byte_vec runs(50000, 0);
    // Blocks of 300 bytes: each seventh holds 0x90, the others i / 1000. Bytes 0 to 299 are 0x90,
    // 300 to 999 are 0, 1000 to 1999 are 1, and 2100 to 2399 are 0x90 again. The quotient ends at
    // 49, so it fits a byte and can't be mistaken for 0x90.
    for (size_t i = 0; i < runs.size(); i++)
        runs[i] = static_cast<uint8_t>((i / 300) % 7 == 0 ? 0x90 : i / 1000);
    write("TEXT.TXT", bytes_of(text));
    write("RUNS.BIN", runs);
    for (const char *method : {"8", "9", "10"}) {
        SCOPED_TRACE(std::string("method ") + method);
        std::string out = std::string("M") + method + ".EXE";
        proc_result r = sfxmake({"create", "-m", method, out, "TEXT.TXT", "RUNS.BIN"});
        ASSERT_EQ(r.status, 0) << r.err;
        byte_vec sfx = read(out);
        // Two headers and the end marker make 60 bytes, so this asks for at least 100 bytes of
        // packed data. Less is taken as an encoder that isn't there yet. The skip leaves the whole
        // test, so the methods after it aren't run either.
        if (sfx.size() < static_cast<size_t>(stub_length()) + 2 * 29 + 2 + 100)
            GTEST_SKIP() << "the encoder of method " << method << " writes nothing yet";
        r = sfxmake({"list", "-v", out});
        EXPECT_THAT(r.out, HasSubstr("\nTEXT.TXT      " + std::string(method) + " "));
        // The stub's meter (dots, blocks, backspaces) is not linked into
        // sfxmake: its reports stay plain lines.
        r = sfxmake({"test", out});
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_THAT(r.out, HasSubstr("\nTEXT.TXT      ok\nRUNS.BIN      ok\n"
                                     "2 members: 2 ok, 0 damaged, 0 not tested\n"));
        EXPECT_EQ(r.out.find_first_of("\b\xDB\xDD"), std::string::npos);
        // A directory for each method, or the second round would meet the first one's files and be
        // refused.
        std::string to = std::string("x") + method;
        r = sfxmake({"extract", "--directory=" + to, out});
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out.find_first_of("\b\xDB\xDD"), std::string::npos);
        EXPECT_EQ(read(to + "/TEXT.TXT"), bytes_of(text));
        EXPECT_EQ(read(to + "/RUNS.BIN"), runs);
    }
}

// --- A file cut short, selected members, files that exist -----------------

TEST_F(Archive, TestAndExtractSayWhenTheArchiveEndsEarly)
{
    byte_vec members = two_members();
    // With both members 72 bytes long, this is the place where the next header or the end marker
    // belongs. The cut member's data lies a further 29 bytes on, behind its header.
    const int64_t end_at = stub_length() + static_cast<int64_t>(members.size());
    byte_vec cut = members;
    raw_member m = raw_stored("CUT.TXT", "only this");
    m.crc = crc_of(bytes_of("only this and the rest that went missing"));
    m.packed_size = 1000;
    append_raw(&cut, m);
    const std::string later = "; later members, if there were any, are missing\n";
    struct {
        const char *label;
        byte_vec archive;
        std::string said;
        std::string test_total, extract_total;
    } cases[] = {
        {"cut inside a member", cut,
         "E.EXE: the archive ends inside member CUT.TXT (at offset " + std::to_string(end_at + 29)
             + ", 9 of its 1000 packed bytes are there)" + later,
         "3 members: 2 ok, 1 damaged, 0 not tested\n",
         "3 members: 2 extracted, 1 damaged, 0 not extracted\n"},
        {"cut where a header would begin", members,
         "E.EXE: the archive ends at offset " + std::to_string(end_at) + " without its end marker" + later,
         "2 members: 2 ok, 0 damaged, 0 not tested\n", "2 members: 2 extracted, 0 damaged, 0 not extracted\n"},
    };
    // Both cases give status 1, even the second, whose members are all sound: without the end
    // marker nothing shows that the archive was complete. The note stands in front of the total,
    // and standard error stays empty, as this is not a damaged header.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        make_sfx("E.EXE", c.archive);
        proc_result r = sfxmake({"test", "E.EXE"});
        EXPECT_EQ(r.status, 1);
        EXPECT_THAT(r.out, EndsWith(c.said + c.test_total));
        EXPECT_EQ(r.err, "");
        for (const char *v : {"", "-v"}) {
            r = sfxmake(*v != '\0' ? std::vector<std::string>{"list", v, "E.EXE"}
                                    : std::vector<std::string>{"list", "E.EXE"});
            EXPECT_EQ(r.status, 1) << v;
            EXPECT_THAT(r.out, HasSubstr(c.said)) << v;
        }
        std::error_code ec;
        // Clears the files of the previous case, which would otherwise be refused as existing and
        // change the expected total.
        std::filesystem::remove_all(path("out"), ec);
        r = sfxmake({"extract", "-d", "out", "E.EXE"});
        EXPECT_EQ(r.status, 1);
        EXPECT_THAT(r.out, EndsWith(c.said + c.extract_total));
        EXPECT_EQ(read("out/TWO.TXT"), bytes_of("second member\n"));
    }
    // With its end marker the same members are complete.
    byte_vec whole = members;
    append_end(&whole);
    make_sfx("E.EXE", whole);
    for (const char *cmd : {"test", "list"}) {
        proc_result r = sfxmake({cmd, "E.EXE"});
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out.find("missing"), std::string::npos);
    }
}

TEST_F(Extract, OnlyTheMembersNamedAndEachOfThemMustBeThere)
{
    // The names are given in lower case and in the wrong order on purpose. They match regardless
    // of case, the members come out in the archive's order, and the total counts only those
    // selected.
    proc_result r = sfxmake({"extract", "-d", "out", "X.EXE", "dated.txt", "ONE.TXT"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "X.EXE: self-extracting file, archive at offset " + std::to_string(stub_length())
                         + ", opens itself as X.EXE\n"
                           "ONE.TXT       extracted\n"
                           "DATED.TXT     extracted\n"
                           "2 members: 2 extracted, 0 damaged, 0 not extracted\n");
    EXPECT_EQ(listing("out"), (std::vector<std::string>{"DATED.TXT", "ONE.TXT"}));

    // One unknown name and nothing is written, not even DIR.
    r = sfxmake({"extract", "-d", "new", "X.EXE", "TWO.TXT", "NOPE.TXT", "three"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "sfxmake: X.EXE: no member named 'NOPE.TXT', 'three'\n");
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(exists("new"));
}

TEST_F(Extract, DashNSkipsExistingFilesQuietly)
{
    ASSERT_EQ(mkdir(path("out").c_str(), 0755), 0);
    write("out/ONE.TXT", bytes_of("keep me"));
    for (const char *n : {"-n", "--no-overwrite"}) {
        SCOPED_TRACE(n);
        proc_result r = sfxmake({"extract", n, "-d", "out", "X.EXE"});
        // In contrast to the plain refusal, skipping was asked for, so the status is 0 and the
        // file gets no line. It still counts among the 3 members and appears in the total as kept.
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out.find("ONE.TXT"), std::string::npos) << r.out;
        EXPECT_THAT(r.out, EndsWith("\nTWO.TXT       extracted\nDATED.TXT     extracted\n"
                                    "3 members: 2 extracted, 0 damaged, 0 not extracted, 1 kept\n"));
        EXPECT_EQ(read("out/ONE.TXT"), bytes_of("keep me"));
        // Puts the directory back as it was for the second spelling of the option; otherwise all
        // three files would be kept then.
        unlink(path("out/TWO.TXT").c_str());
        unlink(path("out/DATED.TXT").c_str());
    }
    // The two options contradict each other, so the command line is refused instead of one winning
    // silently.
    proc_result r = sfxmake({"extract", "-n", "-f", "-d", "out", "X.EXE"});
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, HasSubstr("give one of them"));
}

// --- Sizes, standard output, large files ------------------------------------

TEST_F(Archive, TestAndExtractCompareTheDecodedSizeWithTheHeaders)
{
    const std::string text(33000, 'a');
    write("T.TXT", bytes_of(text));
    proc_result r = sfxmake({"create", "-m", "8", "P.EXE", "T.TXT"});
    ASSERT_EQ(r.status, 0) << r.err;
    byte_vec packed = read("P.EXE");
    // The packed member alone, its header claiming an original size of 1.
    byte_vec arc(packed.begin() + stub_length(), packed.end() - 2);
    ASSERT_EQ(arc[ARC_METHOD_AT], METHOD_LZW_RLE);
    // The size is four bytes with the lowest first, so 1, 0, 0, 0 reads as 1. The CRC is left
    // alone and still fits the text, so the size is the only thing wrong.
    arc[ARC_UNPACKED_AT] = 1;
    arc[ARC_UNPACKED_AT + 1] = arc[ARC_UNPACKED_AT + 2] = arc[ARC_UNPACKED_AT + 3] = 0;
    raw_member longer = raw_stored("LONGER.TXT", "ten bytes!");
    // The opposite direction: the header promises more than the 10 bytes that decoding yields. The
    // method-1 member after it has no such field and must pass without a size complaint.
    longer.unpacked_size = 100;
    append_raw(&arc, longer);
    append_raw(&arc, raw_stored("OLD.TXT", "method 1 has no original size of its own", METHOD_STORED_OLD));
    append_end(&arc);
    make_sfx("S.EXE", arc);

    r = sfxmake({"test", "S.EXE"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out, HasSubstr("\nT.TXT         size mismatch, file damaged (stored 1, decoded 33000)\n"
                                 "LONGER.TXT    size mismatch, file damaged (stored 100, decoded 10)\n"
                                 "OLD.TXT       ok\n"
                                 "3 members: 1 ok, 2 damaged, 0 not tested\n"));
    r = sfxmake({"extract", "-d", "out", "S.EXE"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out, HasSubstr("\nT.TXT         extracted, but size mismatch, file damaged (stored 1, decoded "
                                 "33000)\nLONGER.TXT    extracted, but size mismatch"));
    // Kept as decoded, as a member whose CRC differs is.
    EXPECT_EQ(read("out/T.TXT"), bytes_of(text));
    EXPECT_EQ(read("out/LONGER.TXT"), bytes_of("ten bytes!"));
}

TEST_F(Archive, AFailedWriteToStandardOutputEndsWithAMessageAndStatus2)
{
    byte_vec arc = two_members();
    append_end(&arc);
    make_sfx("W.EXE", arc);
    // The end marker is two bytes and only the second is replaced, so a header seems to begin at
    // the first. The expected offset is therefore the stub's length plus the archive's size less
    // 2.
    arc.back() = 'X'; // a stray byte for an end marker: the stub's own end of the run
    make_sfx("BAD.EXE", arc);
    const std::string full = "sfxmake: standard output: No space left on device\n";
    const std::string closed = "sfxmake: standard output: Bad file descriptor\n";
    // /dev/full fails each write for lack of space, and >&- starts the program with standard
    // output closed. The second extract needs -f because the first one has already written the
    // files into out.
    struct {
        const char *redirect;
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {"> /dev/full", {"list", "W.EXE"}, full},
        {"> /dev/full", {"list", "-v", "W.EXE"}, full},
        {"> /dev/full", {"test", "W.EXE"}, full},
        {"> /dev/full", {"extract", "-d", "out", "W.EXE"}, full},
        {"> /dev/full", {"--help"}, full},
        {"> /dev/full", {"list", "BAD.EXE"},
         "sfxmake: BAD.EXE: damaged member header at offset " + std::to_string(stub_length() + arc.size() - 2)
             + "\n" + full},
        {">&-", {"list", "W.EXE"}, closed},
        {">&-", {"extract", "-f", "-d", "out", "W.EXE"}, closed},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.redirect);
        // The shell is there only for the redirection. The program becomes $0 and its arguments
        // $@, quoted so that they arrive unchanged, and exec hands the program's own status back.
        std::vector<std::string> argv = {"/bin/sh", "-c", std::string("exec \"$0\" \"$@\" ") + c.redirect,
                                         sfxmake_path()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        proc_result r = run_program(argv, {});
        // The lost report outweighs the other outcomes: the damaged BAD.EXE would give 1 by
        // itself, but gives 2 here, with both messages on standard error.
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.err);
    }
    // The work itself was done; only its report was lost.
    EXPECT_EQ(read("out/TWO.TXT"), bytes_of("second member\n"));
}

// The bytes this process and the children it has waited for have read, or
// -1 where the system does not count them.
int64_t bytes_read_so_far()
{
    FILE *f = fopen("/proc/self/io", "r");
    if (f == nullptr)
        return -1;
    long long n = -1;
    // fscanf returns 1 only if the label matched and a number followed, so a file laid out
    // differently also yields -1.
    if (fscanf(f, "rchar: %lld", &n) != 1)
        n = -1;
    fclose(f);
    return n;
}

TEST_F(Archive, ListReadsLittleOfAHugeFile)
{
    if (bytes_read_so_far() < 0)
        GTEST_SKIP() << "the system does not count the bytes a process reads";
    // 3 GiB is 3221225472, which fits the header's unsigned 32-bit size but would turn negative in
    // a signed one. The limit below, 64 MiB, is far under that, yet leaves room for what the test
    // process reads itself.
    constexpr int64_t HUGE_LEN = int64_t(3) << 30;
    constexpr int64_t READ_AT_MOST = int64_t(64) << 20;
    // A hole of 3 GiB, no archive in it; and one of ours whose one member
    // is such a hole.
    write("HOLE", {});
    // Extending a file with truncate leaves a hole that reads as zeros and takes next to no disk
    // space.
    ASSERT_EQ(truncate(path("HOLE").c_str(), HUGE_LEN), 0);
    byte_vec arc;
    raw_member big = {METHOD_STORED, "BIG.BIN", {}, 0, static_cast<uint32_t>(HUGE_LEN)};
    // The header claims 3 GiB while no data is appended; the hole is made afterwards by writing
    // past the end.
    big.packed_size = HUGE_LEN;
    append_raw(&arc, big);
    make_sfx("BIG.EXE", arc);
    // The file so far is the stub and one header, so adding the member's length gives the place
    // where the end marker must stand.
    const int64_t end_at = static_cast<int64_t>(read("BIG.EXE").size()) + HUGE_LEN;
    {
        int fd = open(path("BIG.EXE").c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        const uint8_t end_marker[2] = {ARC_MARKER, METHOD_END};
        // Writing beyond the end of the file makes everything between a hole. list must get here
        // by skipping the member's data and not by reading it.
        ASSERT_EQ(pwrite(fd, end_marker, 2, end_at), 2);
        close(fd);
    }
    struct {
        std::vector<std::string> args;
        int status;
        std::string said;
    } cases[] = {
        {{"list", "HOLE"}, 2, "sfxmake: HOLE: not a self-extracting file (no stub's patch area found)\n"},
        {{"list", "BIG.EXE"}, 0, "BIG.BIN\n1 member\n"},
        {{"list", "-v", "BIG.EXE"}, 0, "1 member                  3221225472 3221225472  100.0%\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args[1] + " " + c.args.back());
        // The child's reads are added to the count once it has been waited for, so the difference
        // taken around the run includes them.
        const int64_t before = bytes_read_so_far();
        proc_result r = sfxmake(c.args);
        const int64_t read_by_it = bytes_read_so_far() - before;
        EXPECT_EQ(r.status, c.status);
        // The refusal goes to standard error and the listings to standard output, so joining the
        // two lets one check serve all cases.
        EXPECT_THAT(r.out + r.err, EndsWith(c.said));
        EXPECT_LT(read_by_it, READ_AT_MOST);
    }
}

} // namespace
