// Self-extracting files of the DOS era: a DOS executable with the archive
// behind the length its header declares. The files are built here, field by
// field: a minimal header, filler up to the declared length, an archive.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>

#include <gmock/gmock.h>

#include "decode/crc16.h"
#include "driver/archive.h"
#include "tests/make/make_support.h"

using ::testing::HasSubstr;

namespace {

constexpr size_t MZ_HEADER_LEN = 32; // two paragraphs

void put16(byte_vec *v, size_t at, unsigned value)
{
    (*v)[at] = static_cast<uint8_t>(value);
    (*v)[at + 1] = static_cast<uint8_t>(value >> 8);
}

// An "MZ" header with the page count and the bytes in the last page as
// given, then filler up to `length` bytes (the length the header is meant
// to declare), then `behind`. The filler holds what a careless reader could
// take for an archive or for one of our stubs: end markers, member headers
// and the patch marker, none at the declared length.
byte_vec dos_file(unsigned pages, unsigned last_page_bytes, size_t length, const byte_vec &behind)
{
    byte_vec f(MZ_HEADER_LEN, 0);
    f[0] = 'M';
    f[1] = 'Z';
    put16(&f, 2, last_page_bytes);
    put16(&f, 4, pages);
    put16(&f, 8, MZ_HEADER_LEN / 16); // header paragraphs
    put16(&f, 0x18, 0x1C);            // where a relocation table would begin
    const std::string lure = std::string("\x1A\x00\x1A\x02LURE.TXT\0", 13) + "sfxstub-patch-v1";
    while (f.size() < length)
        f.push_back(static_cast<uint8_t>(lure[f.size() % lure.size()]));
    f.resize(length);
    f.insert(f.end(), behind.begin(), behind.end());
    return f;
}

std::string host_target()
{
    struct utsname u;
    uname(&u);
    return std::string("linux-") + u.machine;
}

// Names in a directory given by its full path, sorted.
std::vector<std::string> listing_of(const std::string &dir)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (struct dirent *e = readdir(d))
            if (e->d_name[0] != '.')
                names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string hex4(uint16_t v)
{
    char b[8];
    snprintf(b, sizeof b, "%04x", v);
    return b;
}

class Dos : public MakeTest {
protected:
    byte_vec small_archive() const
    {
        byte_vec arc;
        append_raw(&arc, raw_stored("README.DOC", "from the old days\n"));
        append_raw(&arc, raw_stored("OLD.TXT", "method one\n", METHOD_STORED_OLD));
        append_end(&arc);
        return arc;
    }
    size_t stub_length() const
    {
        struct stat st;
        return stat(stub_path().c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
    }
    // The member lines of a listing: between the rule under the column
    // names and the rule over the totals.
    static std::vector<std::string> member_lines(const std::string &listing)
    {
        std::vector<std::string> lines, members;
        size_t at = 0;
        while (at < listing.size()) {
            size_t nl = listing.find('\n', at);
            lines.push_back(listing.substr(at, nl - at));
            at = nl == std::string::npos ? listing.size() : nl + 1;
        }
        int rules = 0;
        for (const std::string &l : lines) {
            if (l.find("----------") != std::string::npos) {
                rules++;
                continue;
            }
            if (rules == 1)
                members.push_back(l);
        }
        return members;
    }
};

TEST_F(Dos, TheArchiveBeginsWhereTheDeclaredLengthEnds)
{
    struct {
        unsigned pages, last;
        size_t length; // what those two declare
    } cases[] = {
        {2, 0, 1024},   // ends on a page boundary: the last page counts whole
        {2, 488, 1000}, // ends inside its last page
        {1, 0, 512},
        {3, 1, 1025},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("declared " + std::to_string(c.length));
        write("OLD.EXE", dos_file(c.pages, c.last, c.length, small_archive()));
        const std::string first = "OLD.EXE: DOS self-extracting file, archive at offset "
                                  + std::to_string(c.length)
                                  + " (the length its DOS header declares)\n";
        proc_result r = sfxmake({"list", "OLD.EXE"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, first + "README.DOC\nOLD.TXT\n2 members\n");
        r = sfxmake({"list", "-v", "OLD.EXE"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_THAT(r.out, ::testing::StartsWith(first));
        EXPECT_EQ(member_lines(r.out),
                  (std::vector<std::string>{
                      "README.DOC    2 stored            18         18  100.0%  2020-01-02 03:04:06  "
                          + hex4(crc_of(bytes_of("from the old days\n"))),
                      "OLD.TXT       1 stored            11         11  100.0%  2020-01-02 03:04:06  "
                          + hex4(crc_of(bytes_of("method one\n"))),
                  }));
        r = sfxmake({"test", "OLD.EXE"});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out, first + "README.DOC    ok\nOLD.TXT       ok\n2 members: 2 ok, 0 damaged, 0 not tested\n");
        r = sfxmake({"extract", "-f", "-d", "out", "OLD.EXE"});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(listing("out"), (std::vector<std::string>{"OLD.TXT", "README.DOC"}));
        EXPECT_EQ(read("out/README.DOC"), bytes_of("from the old days\n"));
        EXPECT_EQ(read("out/OLD.TXT"), bytes_of("method one\n"));
    }

    // An empty archive is an archive: the end marker at the declared length.
    byte_vec end;
    append_end(&end);
    write("EMPTY.EXE", dos_file(2, 0, 1024, end));
    proc_result r = sfxmake({"list", "-v", "EMPTY.EXE"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("\n0 members "));
}

TEST_F(Dos, NoArchiveAtTheDeclaredLengthIsRefusedNamingTheOffset)
{
    byte_vec arc = small_archive();
    byte_vec cut_header = {ARC_MARKER, METHOD_STORED, 'C', 'U', 'T'}; // 5 of 29 bytes
    // A Windows program: its DOS header declares only a small DOS program,
    // and its own header, at the offset given at 0x3C, begins "PE\0\0".
    byte_vec windows = dos_file(1, 128, MZ_HEADER_LEN, {});
    windows.resize(128, 0);
    windows.insert(windows.end(), arc.begin(), arc.end());
    const uint8_t pe[] = {'P', 'E', 0, 0};
    windows.insert(windows.end(), pe, pe + 4);
    windows[0x3C] = static_cast<uint8_t>((windows.size() - 4) & 0xFF);
    windows[0x3D] = static_cast<uint8_t>((windows.size() - 4) >> 8);
    windows[0x3E] = windows[0x3F] = 0;
    byte_vec junk = bytes_of("junk");
    junk.insert(junk.end(), arc.begin(), arc.end());
    const std::string not_sfx = ": not a self-extracting file (";
    struct {
        const char *what;
        byte_vec file;
        std::string message; // behind the file name
        bool wrap_refuses = true;
    } cases[] = {
        {"junk at the declared length", dos_file(2, 0, 1024, junk),
         not_sfx + "a DOS executable, but neither a member header nor the end marker stands at "
                   "offset 1024, the length its header declares)"},
        {"a header cut short there", dos_file(2, 488, 1000, cut_header),
         not_sfx + "a DOS executable, but neither a member header nor the end marker stands at "
                   "offset 1000, the length its header declares)"},
        {"the declared length past the end", dos_file(8, 0, 3000, {}),
         not_sfx + "a DOS executable whose header declares a length of 4096 bytes, beyond its end "
                   "at 3000; truncated?)"},
        {"nothing behind the declared length", dos_file(2, 0, 1024, {}),
         not_sfx + "a DOS executable with nothing behind the 1024 bytes its header declares: no "
                   "archive)"},
        {"no pages", dos_file(0, 0, 1024, arc),
         not_sfx + "a DOS executable whose header declares no length: 0 pages, 0 bytes in the last)"},
        {"more in the last page than a page", dos_file(2, 513, 1025, arc),
         not_sfx + "a DOS executable whose header declares no length: 2 pages, 513 bytes in the "
                   "last)"},
        {"one page holding more than a page", dos_file(1, 600, 1025, arc),
         not_sfx + "a DOS executable whose header declares no length: 1 page, 600 bytes in the last)"},
        {"no pages but a byte", dos_file(0, 1, 1025, arc),
         not_sfx + "a DOS executable whose header declares no length: 0 pages, 1 byte in the last)"},
        {"a length inside the header", dos_file(1, 20, MZ_HEADER_LEN, arc),
         not_sfx + "a DOS executable whose header declares a length of 20 bytes, shorter than the "
                   "header itself)"},
        {"a header cut short", bytes_of(std::string("MZ\x10\x00\x01\x00", 6)),
         not_sfx + "a DOS executable whose header is cut short at 6 bytes)"},
        // Not taken for a DOS program; wrap takes a file of no kind it
        // knows as it is.
        {"a Windows program", windows, not_sfx + "no stub's patch area found)", false},
    };
    for (const auto &c : cases) {
        write("BAD.EXE", c.file);
        for (const char *cmd : {"list", "test", "extract", "wrap"}) {
            SCOPED_TRACE(std::string(c.what) + ", " + cmd);
            if (cmd == std::string("wrap") && !c.wrap_refuses)
                continue;
            std::vector<std::string> args = {cmd, "BAD.EXE"};
            if (cmd == std::string("wrap"))
                args.push_back("NEW.EXE");
            if (cmd == std::string("extract"))
                args.insert(args.begin() + 1, {"-d", "out"});
            proc_result r = sfxmake(args);
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.err, "sfxmake: BAD.EXE" + c.message + "\n");
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(listing(), std::vector<std::string>{"BAD.EXE"});
        }
    }
}

// Converting goes through the same walk as wrapping any archive: one the
// stub would stop in is refused, naming the offset in the old file, unless
// forced.
TEST_F(Dos, WrapRefusesAnOldArchiveTheStubWouldNotWalkToItsEnd)
{
    byte_vec arc;
    append_raw(&arc, raw_stored("README.DOC", "from the old days\n"));
    const size_t junk_at = 1000 + arc.size();
    byte_vec tail = bytes_of("garbage");
    arc.insert(arc.end(), tail.begin(), tail.end());
    write("OLD.EXE", dos_file(2, 488, 1000, arc));

    proc_result r = sfxmake({"wrap", "OLD.EXE", "NEW.EXE"});
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, HasSubstr("sfxmake: OLD.EXE: the stub would not walk this archive to its end: at "
                                 "offset " + std::to_string(junk_at) + ": "));
    EXPECT_FALSE(exists("NEW.EXE"));

    r = sfxmake({"wrap", "-f", "OLD.EXE", "NEW.EXE"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr("wrapped all the same"));
    byte_vec made = read("NEW.EXE");
    ASSERT_GE(made.size(), arc.size());
    EXPECT_TRUE(std::equal(arc.begin(), arc.end(), made.end() - static_cast<long>(arc.size())));
}

// The archive of a DOS file behind today's stub, byte for byte: members the
// stub serves come out as they went in, and members of other methods keep
// their headers and are reported as the stub reports them.
TEST_F(Dos, WrapConvertsAnOldFileThatTheStubThenExtracts)
{
    std::string text;
    for (int i = 0; i < 3000; i++)
        text += "line " + std::to_string(i % 41) + " of an old text file\n";
    write("TEXT.TXT", bytes_of(text));
    byte_vec arc;
    append_raw(&arc, raw_stored("README.DOC", "from the old days\n"));
    for (const char *method : {"8", "9", "10"}) {
        std::string name = std::string("M") + method + ".TXT";
        write(name, bytes_of(text));
        proc_result r = sfxmake({"create", "-f", "-m", method, "P.EXE", name});
        ASSERT_EQ(r.status, 0) << r.err;
        byte_vec packed = read("P.EXE");
        // The member alone: behind the stub, without the end marker.
        arc.insert(arc.end(), packed.begin() + static_cast<long>(stub_length()), packed.end() - 2);
    }
    append_raw(&arc, {5, "FIVE.DAT", byte_vec(7, 'x'), 0x1234, 100});
    append_raw(&arc, raw_stored("OLD.TXT", "method one\n", METHOD_STORED_OLD));
    append_raw(&arc, {200, "HIGH.DAT", byte_vec(3, 'y'), 0xFFFF, 3});
    append_end(&arc);
    byte_vec old = dos_file(3, 100, 1124, arc);
    write("OLD.EXE", old);

    proc_result before = sfxmake({"list", "-v", "OLD.EXE"});
    ASSERT_EQ(before.status, 0) << before.err;
    std::vector<std::string> members = member_lines(before.out);
    ASSERT_EQ(members.size(), 7u);
    EXPECT_THAT(members[4], ::testing::StartsWith("FIVE.DAT      5 unknown"));
    EXPECT_THAT(members[6], ::testing::StartsWith("HIGH.DAT      200 unknown"));

    // For this machine, and for every other target the build made.
    std::vector<std::string> targets = {""};
    for (const std::string &t : listing_of(build_dir() + "/stubs"))
        if (t != host_target())
            targets.push_back(t);
    for (const std::string &target : targets) {
        SCOPED_TRACE(target.empty() ? "no --target" : target);
        const std::string stub = build_dir() + "/stubs/" + (target.empty() ? host_target() : target)
                                 + "/sfxstub";
        struct stat st;
        if (stat(stub.c_str(), &st) != 0)
            continue; // a stub of another kind (not a Linux one)
        const size_t stub_len = static_cast<size_t>(st.st_size);
        const std::string run_dir = "run" + target;
        ASSERT_EQ(mkdir(path(run_dir).c_str(), 0755), 0);
        std::vector<std::string> args = {"wrap", "OLD.EXE", run_dir + "/NEW.EXE"};
        if (!target.empty())
            args.insert(args.begin() + 1, {"--target", target});
        proc_result r = sfxmake(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "sfxmake: OLD.EXE: the stub does not extract FIVE.DAT (method 5), HIGH.DAT (method 200); "
                         "it reports and skips them\n");
        byte_vec made = read(run_dir + "/NEW.EXE");
        ASSERT_EQ(made.size(), stub_len + arc.size());
        EXPECT_TRUE(std::equal(arc.begin(), arc.end(), made.begin() + static_cast<long>(stub_len)));

        proc_result after = sfxmake({"list", "-v", run_dir + "/NEW.EXE"});
        ASSERT_EQ(after.status, 0) << after.err;
        EXPECT_EQ(member_lines(after.out), members);
        EXPECT_THAT(after.out, ::testing::StartsWith(run_dir + "/NEW.EXE: self-extracting file, archive "
                                                     "at offset " + std::to_string(stub_len)
                                                     + ", opens itself as NEW.EXE\n"));

        // The stub's own report, member for member in the order listed; a
        // foreign Linux stub runs under user-mode emulation.
        std::vector<std::string> argv = {path(run_dir + "/NEW.EXE")};
        if (!target.empty()) {
            const std::string qemu = "/usr/bin/qemu-" + target.substr(target.find('-') + 1);
            if (access(qemu.c_str(), X_OK) != 0)
                continue;
            argv.insert(argv.begin(), qemu);
        }
        proc_result run = run_program(argv, {path(run_dir), false, 0});
        EXPECT_EQ(run.status, 1);
        const std::string reports[] = {
            "Extracting files from NEW.EXE\n",
            "Extracting README.DOC - ",
            "finished.\nExtracting M8.TXT - ",
            "finished.\nExtracting M9.TXT - ",
            "finished.\nExtracting M10.TXT - ",
            "finished.\nIllegal packtype in FIVE.DAT for self-extract.\n",
            "Extracting OLD.TXT - ",
            "finished.\nUnable to extract HIGH.DATunfamiliar packing type.\n",
        };
        size_t at = 0;
        for (const std::string &piece : reports) {
            size_t found = run.out.find(piece, at);
            ASSERT_NE(found, std::string::npos) << "no '" << piece << "' in order in:\n" << run.out;
            at = found + piece.size();
        }
        EXPECT_EQ(at, run.out.size()) << run.out;
        EXPECT_EQ(listing(run_dir), (std::vector<std::string>{"M10.TXT", "M8.TXT", "M9.TXT",
                                                              "NEW.EXE", "OLD.TXT", "README.DOC"}));
        for (const char *m : {"M8.TXT", "M9.TXT", "M10.TXT"})
            EXPECT_EQ(read(run_dir + "/" + m), bytes_of(text)) << m;
        EXPECT_EQ(read(run_dir + "/README.DOC"), bytes_of("from the old days\n"));
        EXPECT_EQ(read(run_dir + "/OLD.TXT"), bytes_of("method one\n"));
    }

    // Wrapping the new file again, or the bare archive, gives the same file.
    write("ARC", arc);
    const byte_vec made = read("run/NEW.EXE");
    for (const char *from : {"run/NEW.EXE", "ARC"}) {
        SCOPED_TRACE(from);
        proc_result r = sfxmake({"wrap", "-f", from, "NEW.EXE"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read("NEW.EXE"), made);
    }
}

} // namespace
