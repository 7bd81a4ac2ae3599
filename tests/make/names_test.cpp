// Member names and the stub's own name between the host's UTF-8 and the
// archive's code page 437: stored as the page's bytes, shown, created and
// looked for as their characters, and refused, with the character named,
// when the page lacks one.
#include <sys/stat.h>

#include <gmock/gmock.h>

#include "driver/archive.h"
#include "driver/patch_area.h"
#include "tests/make/make_support.h"

using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

class Names : public MakeTest {
protected:
    // The name fields of every member header of a self-extracting file whose
    // archive starts right behind the stub.
    std::vector<std::string> member_fields(const std::string &file) const
    {
        byte_vec sfx = read(file);
        struct stat st;
        std::vector<std::string> names;
        if (stat(stub_path().c_str(), &st) != 0)
            return names;
        size_t at = static_cast<size_t>(st.st_size);
        while (at + 2 <= sfx.size() && sfx[at] == ARC_MARKER && sfx[at + 1] != METHOD_END) {
            const char *field = reinterpret_cast<const char *>(&sfx[at + ARC_NAME_AT]);
            names.emplace_back(field, strnlen(field, ARC_NAME_LEN));
            uint32_t packed = le32(&sfx[at + ARC_PACKED_AT]);
            at += (sfx[at + 1] == METHOD_STORED_OLD ? ARC_HEADER_OLD_LEN : ARC_HEADER_LEN) + packed;
        }
        return names;
    }
    std::string self_field(const std::string &file) const
    {
        byte_vec sfx = read(file);
        long at = find_patch_marker(sfx.data(), sfx.size());
        if (at < 0)
            return "?";
        const char *field = reinterpret_cast<const char *>(&sfx[at + PATCH_NAME_AT]);
        return std::string(field, strnlen(field, PATCH_NAME_LEN));
    }
};

TEST_F(Names, Utf8NamesAreStoredInCodePage437AndComeBackAsTheirCharacters)
{
    // Twelve characters of the page in 20 bytes of UTF-8: the limit counts
    // the page's bytes.
    const std::string twelve = "\u00C9\u00C9\u00C9\u00C9\u00C9\u00C9\u00C9\u00C9.TXT";
    write("caf\u00e9.txt", bytes_of("coffee\n"));
    write(twelve, bytes_of("twelve\n"));
    write("\u03b1\u00df\u2591.bin", bytes_of("greek and a shade\n"));
    proc_result r = sfxmake({"create", "-m", "2", "\u00C7A.EXE", "caf\u00e9.txt", twelve, "\u03b1\u00df\u2591.bin"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(member_fields("\u00C7A.EXE"),
              (std::vector<std::string>{"caf\x82.txt", "\x90\x90\x90\x90\x90\x90\x90\x90.TXT", "\xE0\xE1\xB0.bin"}));
    EXPECT_EQ(self_field("\u00C7A.EXE"), "\x80" "A.EXE");

    // list: the characters, in columns counted in characters.
    r = sfxmake({"list", "-v", "\u00C7A.EXE"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("opens itself as \u00C7A.EXE\n"));
    EXPECT_THAT(r.out, HasSubstr("\ncaf\u00e9.txt      "));
    EXPECT_THAT(r.out, HasSubstr("\n" + twelve + "  "));

    // extract: into a directory whose own name is UTF-8, under the characters.
    r = sfxmake({"extract", "-d", "d\u00fc\u00fcr", "\u00C7A.EXE"});
    EXPECT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_EQ(listing("d\u00fc\u00fcr"), (std::vector<std::string>{"caf\u00e9.txt", twelve, "\u03b1\u00df\u2591.bin"}));
    EXPECT_EQ(read("d\u00fc\u00fcr/caf\u00e9.txt"), bytes_of("coffee\n"));
    r = sfxmake({"extract", "-d", "d\u00fc\u00fcr", "\u00C7A.EXE"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out, HasSubstr("caf\u00e9.txt      not extracted: d\u00fc\u00fcr/caf\u00e9.txt exists"));

    // The stub: opens itself as its characters, creates them, and asks about
    // a file of those characters.
    ASSERT_EQ(mkdir(path("run").c_str(), 0755), 0);
    write("run/\u00C7A.EXE", read("\u00C7A.EXE"), 0755);
    write("run/caf\u00e9.txt", bytes_of("old\n"));
    proc_result run = run_program({path("run/\u00C7A.EXE")}, {path("run"), false, 0});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "Extracting files from \u00C7A.EXE\n"
                       "caf\u00e9.txt exists.  Overwrite it?  \n"
                       "Extracting " + twelve + " - .....\b\b\b\b\bfinished.\n"
                       "Extracting \u03b1\u00df\u2591.bin - .....\b\b\b\b\bfinished.\n")
        << run.out;
    EXPECT_EQ(read("run/caf\u00e9.txt"), bytes_of("old\n"));
    EXPECT_EQ(read("run/" + twelve), bytes_of("twelve\n"));
}

TEST_F(Names, ANameThePageCannotHoldIsRefusedNamingTheCharacter)
{
    write("A.TXT", bytes_of("a\n"));
    write("\u65e5\u672c.txt", bytes_of("x"));
    write("caf\xe9.txt", bytes_of("latin-1 byte, not UTF-8"));
    write("\u00C9\u00C9\u00C9\u00C9\u00C9\u00C9\u00C9\u00C9\u00C9.TXT", bytes_of("x"));
    struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"create", "T.EXE", "A.TXT", "\u65e5\u672c.txt"},
         "\u65e5\u672c.txt: '\u65e5\u672c.txt' cannot be a member name: code page 437 has no '\u65e5' (U+65E5)"},
        {{"create", "T.EXE", "caf\xe9.txt"},
         "caf\xe9.txt: 'caf\xe9.txt' cannot be a member name: it is not valid UTF-8 (byte 4)"},
        {{"create", "\u20ac.EXE", "A.TXT"},
         "\u20ac.EXE: '\u20ac.EXE' cannot be the name the stub opens itself under: code page 437 has no "
         "'\u20ac' (U+20AC)"},
        {{"wrap", "A.TXT", "\u20ac.EXE"}, "code page 437 has no '\u20ac' (U+20AC)"},
        {{"create", "T.EXE", "\u00C9\u00C9\u00C9\u00C9\u00C9\u00C9\u00C9\u00C9\u00C9.TXT"}, ".TXT (13)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.back());
        proc_result r = sfxmake(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_THAT(r.err, StartsWith("sfxmake: "));
        EXPECT_THAT(r.err, HasSubstr(c.message));
        EXPECT_FALSE(exists("T.EXE"));
    }
}

} // namespace
