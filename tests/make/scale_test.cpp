// Inputs of any size, and inputs that change: create and wrap read in
// blocks and run in bounded memory, a FILE too large for a member is refused
// before it is read, a FILE that changes as it is read is reported, dates
// outside the format's range are warned about, and the status line moves
// within one member.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <regex>

#include <gmock/gmock.h>

#include "tests/make/make_support.h"
#include "tests/support/data.h"

using ::testing::HasSubstr;

namespace {

// Sizes of sparse inputs and of the address space sfxmake is given.
constexpr off_t SPARSE_INPUT = off_t{160} << 20;
constexpr unsigned MEMORY_KIB = 48 << 10;
constexpr off_t FOUR_GIB = off_t{1} << 32;

class Scale : public MakeTest {
protected:
    void SetUp() override
    {
        MakeTest::SetUp();
        write("A.TXT", bytes_of("a small file\n"));
    }
    void sparse(const std::string &name, off_t size) const
    {
        write(name, {});
        ASSERT_EQ(truncate(path(name).c_str(), size), 0);
    }
    // sfxmake with its address space limited (ulimit -v).
    proc_result sfxmake_limited(const std::vector<std::string> &args) const
    {
        std::vector<std::string> argv = {"/bin/bash", "-c",
                                         "ulimit -v " + std::to_string(MEMORY_KIB) + " && exec \"$0\" \"$@\"",
                                         sfxmake_path()};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_program(argv, {});
    }
    // sfxmake with the file (a real path) changed as `how` says right after
    // its first read (tests/make/change_preload.cpp).
    proc_result sfxmake_changing(const char *file, const char *how, const std::vector<std::string> &args) const
    {
        const char *asan = getenv("ASAN_OPTIONS");
        const std::string asan_before = asan != nullptr ? asan : "";
        setenv("LD_PRELOAD", SFX_CHANGE_PRELOAD, 1);
        // The sanitizers' runtime then comes second in the list, as it may.
        setenv("ASAN_OPTIONS", (asan_before + (asan_before.empty() ? "" : ":") + "verify_asan_link_order=0").c_str(), 1);
        setenv("SFX_CHANGE_FILE", file, 1);
        setenv("SFX_CHANGE", how, 1);
        proc_result r = sfxmake(args);
        for (const char *name : {"LD_PRELOAD", "SFX_CHANGE_FILE", "SFX_CHANGE"})
            unsetenv(name);
        if (asan != nullptr)
            setenv("ASAN_OPTIONS", asan_before.c_str(), 1);
        else
            unsetenv("ASAN_OPTIONS");
        return r;
    }
};

TEST_F(Scale, CreateAndWrapRunInAnAddressSpaceFarBelowTheInputSize)
{
#ifdef SFX_E2E_SANITIZED
    GTEST_SKIP() << "the sanitizers reserve more address space than any such limit";
#endif
    sparse("ZEROS.BIN", SPARSE_INPUT);
    for (const char *method : {"best", "9"}) {
        SCOPED_TRACE(method);
        proc_result r = sfxmake_limited({"create", "-f", "-m", method, "T.EXE", "ZEROS.BIN", "A.TXT"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        r = sfxmake_limited({"wrap", "-f", "T.EXE", "W.EXE"});
        ASSERT_EQ(r.status, 0) << r.err;
        r = sfxmake({"test", "W.EXE"});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_THAT(r.out, HasSubstr("2 members: 2 ok"));
    }
}

TEST_F(Scale, MembersReadInBlocksAreThoseOfTheWholeFilesInMemory)
{
    // Members whose packed bytes outgrow memory and go through scratch
    // files, a file that nothing packs (stored, read a second time), an
    // empty one, and a small one, with best and with one method: the bytes
    // behind the stub are those the whole files give in memory.
    struct input {
        const char *name;
        byte_vec data;
    };
    const input inputs[] = {
        {"LETTERS.TXT", test_data::noise(10 << 20, 1, 16, 'a')},
        {"NOISE.BIN", test_data::noise(5 << 20, 2)},
        {"EMPTY", {}},
        {"A.TXT", bytes_of("a small file\n")},
        {"TEXT.TXT", test_data::text(3 << 20, 3)},
    };
    std::vector<std::string> args = {"create", "-f", "-m", "", "T.EXE"};
    for (const input &in : inputs) {
        write(in.name, in.data);
        set_mtime(in.name, 2021, 2, 3, 4, 5, 6);
        args.push_back(in.name);
    }
    struct stat st;
    ASSERT_EQ(stat(stub_path().c_str(), &st), 0);
    const size_t stub_len = static_cast<size_t>(st.st_size);
    for (int method : {MAKER_METHOD_BEST, 10}) {
        SCOPED_TRACE(method);
        args[3] = method == MAKER_METHOD_BEST ? "best" : std::to_string(method);
        byte_vec want;
        for (const input &in : inputs)
            append_member(&want, make_member(in.name, in.data, method, dos_date(2021, 2, 3), dos_time(4, 5, 6)));
        append_end(&want);
        proc_result r = sfxmake(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const byte_vec out = read("T.EXE");
        ASSERT_EQ(out.size(), stub_len + want.size());
        EXPECT_TRUE(std::equal(want.begin(), want.end(), out.begin() + static_cast<long>(stub_len)));
        EXPECT_EQ(listing().size(), 6u) << "no scratch file is left";
    }
}

TEST_F(Scale, AWriteThatFailsInsideTheCopiedArchiveLeavesNothing)
{
    write("TEXT.TXT", test_data::text(100000, 4));
    proc_result r = sfxmake({"create", "-m", "2", "ARC.EXE", "TEXT.TXT"});
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat st;
    ASSERT_EQ(stat(stub_path().c_str(), &st), 0);
    // Writes stop behind the stub, inside the archive.
    r = sfxmake({"wrap", "ARC.EXE", "W.EXE"}, {"", false, static_cast<rlim_t>(st.st_size) + 50000});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "sfxmake: W.EXE: cannot write: File too large\n");
    EXPECT_EQ(listing(), (std::vector<std::string>{"A.TXT", "ARC.EXE", "TEXT.TXT"}));
}

TEST_F(Scale, FilesTooLargeForAMemberAreRefusedBeforeAnyIsRead)
{
    sparse("FOUR.GIB", FOUR_GIB);
    sparse("FIVE.GIB", FOUR_GIB + FOUR_GIB / 4);
    std::vector<std::string> args = {"create", "T.EXE", "A.TXT", "FOUR.GIB", "FIVE.GIB"};
#ifdef SFX_E2E_SANITIZED
    proc_result r = sfxmake(args);
#else
    // Reading either would take more memory than this, or far longer.
    proc_result r = sfxmake_limited(args);
#endif
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "sfxmake: FOUR.GIB: too large: a member holds at most 4 GiB - 1 bytes\n"
                     "sfxmake: FIVE.GIB: too large: a member holds at most 4 GiB - 1 bytes\n");
    EXPECT_EQ(listing(), (std::vector<std::string>{"A.TXT", "FIVE.GIB", "FOUR.GIB"}));
}

TEST_F(Scale, AFileThatChangesAsItIsReadIsNamedAndTheRunEndsWithOne)
{
    // Larger than a block, so that the change falls between two reads.
    write("CHANGE.TXT", test_data::text(600 << 10, 1));
    set_mtime("CHANGE.TXT", 2020, 1, 2, 3, 4, 6);
    char real[PATH_MAX];
    ASSERT_NE(realpath(path("CHANGE.TXT").c_str(), real), nullptr);
    const byte_vec original = read("CHANGE.TXT");
    for (const char *how : {"grow", "shrink", "touch"}) {
        for (const char *method : {"best", "9", "2"}) {
            SCOPED_TRACE(std::string(how) + ", method " + method);
            write("CHANGE.TXT", original);
            set_mtime("CHANGE.TXT", 2020, 1, 2, 3, 4, 6);
            proc_result r = sfxmake_changing(real, how, {"create", "-f", "-m", method, "T.EXE", "A.TXT", "CHANGE.TXT"});
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "sfxmake: CHANGE.TXT: file changed as we read it\n");
            // The member holds what was read, and is sound.
            r = sfxmake({"test", "T.EXE"});
            EXPECT_EQ(r.status, 0) << r.out;
        }
    }
    // An archive that changes as wrap copies it is refused: the walk that
    // vouched for it saw another.
    proc_result made = sfxmake({"create", "-f", "-m", "2", "ARC.EXE", "CHANGE.TXT"});
    ASSERT_EQ(made.status, 0) << made.err;
    ASSERT_NE(realpath(path("ARC.EXE").c_str(), real), nullptr);
    const byte_vec archive = read("ARC.EXE");
    for (const char *how : {"grow", "shrink", "touch"}) {
        SCOPED_TRACE(std::string("wrap, ") + how);
        write("ARC.EXE", archive);
        proc_result r = sfxmake_changing(real, how, {"wrap", "ARC.EXE", "W.EXE"});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "sfxmake: ARC.EXE: changed while it was read\n");
        EXPECT_FALSE(exists("W.EXE"));
    }
    EXPECT_EQ(listing(), (std::vector<std::string>{"A.TXT", "ARC.EXE", "CHANGE.TXT", "T.EXE"}));

    // Unchanged, the same file gives no word.
    write("CHANGE.TXT", original);
    proc_result r = sfxmake({"create", "-f", "T.EXE", "A.TXT", "CHANGE.TXT"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

TEST_F(Scale, DatesOutsideTheFormatsRangeAreNamed)
{
    write("OLD.TXT", bytes_of("old\n"));
    write("NEW.TXT", bytes_of("new\n"));
    set_mtime("OLD.TXT", 1975, 6, 1, 12, 0, 0);
    set_mtime("NEW.TXT", 2120, 6, 1, 12, 0, 0);
    proc_result r = sfxmake({"create", "T.EXE", "OLD.TXT", "A.TXT", "NEW.TXT"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "sfxmake: OLD.TXT: modification time before 1980, the earliest a member holds: "
                     "dated 1980-01-01 00:00:00\n"
                     "sfxmake: NEW.TXT: modification time after 2107, the latest a member holds: "
                     "dated 2107-12-31 23:59:58\n");
    r = sfxmake({"list", "-v", "T.EXE"});
    EXPECT_THAT(r.out, HasSubstr("1980-01-01"));
    EXPECT_THAT(r.out, HasSubstr("2107-12-31"));
}

TEST_F(Scale, TheStatusLineMovesWithinOneMember)
{
    // Long enough to pack that the line is redrawn while it is packed.
    write("BIG.TXT", test_data::text(32 << 20, 2));
    for (const char *method : {"10", "best"}) {
        SCOPED_TRACE(method);
        proc_result r = sfxmake({"create", "-f", "-m", method, "T.EXE", "BIG.TXT"}, {"", true, 0});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::regex shown("packing BIG\\.TXT \\(1/1\\) method [a-z0-9]+ +([0-9]+)%");
        unsigned between = 0;
        for (std::sregex_iterator it(r.err.begin(), r.err.end(), shown), end; it != end; ++it) {
            int percent = std::stoi((*it)[1].str());
            between += percent > 0 && percent < 100;
        }
        EXPECT_GT(between, 0u) << r.err;
    }

    // A warning on the way: the line steps aside for it, comes back on the
    // line below, and is erased at the end.
    write("OLD.TXT", bytes_of("old\n"));
    set_mtime("OLD.TXT", 1975, 6, 1, 12, 0, 0);
    proc_result r = sfxmake({"create", "-f", "-m", "9", "T.EXE", "OLD.TXT", "BIG.TXT"}, {"", true, 0});
    ASSERT_EQ(r.status, 0) << r.err;
    const size_t newline = r.err.find("OLD.TXT: modification time before 1980");
    ASSERT_NE(newline, std::string::npos) << r.err;
    const std::string after = r.err.substr(r.err.find('\n', newline) + 1);
    EXPECT_THAT(after, HasSubstr("packing BIG.TXT (2/2) method 9"));
    const std::string last = terminal_line(after);
    EXPECT_EQ(last.find_first_not_of(' '), std::string::npos) << last;
}

} // namespace
