// sfxmake extract as people call it (-d DIR, MEMBERs), and what it does when
// the directory changes under it: entries planted between the look at a
// name and the file's taking it, hard links, DIR swapped for a link, and a
// run ended by a signal. The moments are cued through sfxmake_hooked
// (tests/make/extract_hooks.cpp).
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gmock/gmock.h>

#include "tests/make/make_support.h"

using ::testing::EndsWith;
using ::testing::HasSubstr;

namespace {

class ExtractIn : public MakeTest {
protected:
    void SetUp() override
    {
        byte_vec arc;
        append_raw(&arc, raw_stored("ONE.TXT", "one\n"));
        append_raw(&arc, raw_stored("TWO.TXT", "second member\n"));
        append_raw(&arc, raw_stored("DATED.TXT", "dated\n"));
        append_end(&arc);
        make_sfx("X.EXE", arc);
        write("OUTSIDE", bytes_of("not yours"));
    }
    void TearDown() override
    {
        for (const char *v : {"SFXMAKE_HOOK_PLANT", "SFXMAKE_HOOK_SIGNAL", "SFXMAKE_HOOK_OUTSIDE",
                              "SFXMAKE_HOOK_DIR"})
            unsetenv(v);
    }
    proc_result hooked(const std::vector<std::string> &args, const run_opts &opts = {}) const
    {
        std::vector<std::string> argv = {build_dir() + "/sfxmake_hooked"};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_program(argv, opts);
    }
    bool is_fifo(const std::string &name) const
    {
        struct stat st;
        return lstat(path(name).c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
    }
    nlink_t links(const std::string &name) const
    {
        struct stat st;
        return lstat(path(name).c_str(), &st) == 0 ? st.st_nlink : 0;
    }
};

const std::vector<std::string> ALL = {"DATED.TXT", "ONE.TXT", "TWO.TXT"};

TEST_F(ExtractIn, DashDMakesTheDirectoryWithItsParentsAndOperandsAreMembers)
{
    proc_result r = sfxmake({"extract", "-d", "a/b/c", "X.EXE"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(listing("a/b/c"), ALL);
    r = sfxmake({"extract", "--directory", "a/b/c/", "-f", "X.EXE", "TWO.TXT"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, EndsWith("\nTWO.TXT       extracted\n1 member: 1 extracted, 0 damaged, 0 not extracted\n"));

    // Words behind FILE are members, into the current directory: the old
    // positional DIR is a member name now.
    r = sfxmake({"extract", "X.EXE", "two.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read("TWO.TXT"), bytes_of("second member\n"));
    EXPECT_FALSE(exists("ONE.TXT"));
    r = sfxmake({"extract", "X.EXE", "stdio.h"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "sfxmake: X.EXE: no member named 'stdio.h'\n");
    EXPECT_FALSE(exists("stdio.h"));

    struct {
        const char *dir;
        std::string err;
    } refused[] = {
        {"OUTSIDE", "sfxmake: OUTSIDE: not a directory\n"},
        {"OUTSIDE/sub", "sfxmake: OUTSIDE/sub: cannot create the directory: Not a directory\n"},
    };
    for (const auto &c : refused) {
        r = sfxmake({"extract", "-d", c.dir, "X.EXE"});
        EXPECT_EQ(r.status, 2) << c.dir;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
}

// Whatever appears at a member's name after extract looked there is left
// as it is, unless -f was given and the rules let it be replaced.
TEST_F(ExtractIn, AnEntryPlantedAfterTheCheckIsNeverWrittenThrough)
{
    const std::string appeared = "not extracted: out/TWO.TXT: it appeared while the member was extracted; "
                                 "left untouched\n";
    struct {
        const char *kind;
        const char *option; // "" for none
        std::string said;   // on TWO.TXT's line, behind the name
    } cases[] = {
        {"file", "", appeared},
        {"hardlink", "", appeared},
        {"symlink", "", appeared},
        {"fifo", "", appeared},
        {"file", "-n", appeared},
        {"symlink", "-n", appeared},
        {"hardlink", "-f", "not extracted: out/TWO.TXT: the file in the way has other hard links (2 names)\n"},
        {"symlink", "-f", "not extracted: out/TWO.TXT: a symbolic link is in the way (never followed)\n"},
        {"fifo", "-f", "not extracted: out/TWO.TXT: something other than a regular file is in the way\n"},
        {"file", "-f", "extracted\n"}, // -f replaces a plain file, planted or not
    };
    setenv("SFXMAKE_HOOK_OUTSIDE", path("OUTSIDE").c_str(), 1);
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.option);
        std::error_code ec;
        std::filesystem::remove_all(path("out"), ec);
        setenv("SFXMAKE_HOOK_PLANT", (std::string(c.kind) + ":TWO.TXT").c_str(), 1);
        std::vector<std::string> args = {"extract", "-d", "out", "X.EXE"};
        if (*c.option != '\0')
            args.insert(args.begin() + 1, c.option);
        proc_result r = hooked(args);
        const bool replaced = c.said == "extracted\n";
        EXPECT_EQ(r.status, replaced ? 0 : 1) << r.err;
        EXPECT_THAT(r.out, HasSubstr("\nTWO.TXT       " + c.said));
        EXPECT_THAT(r.out, HasSubstr("\nONE.TXT       extracted\n"));
        EXPECT_THAT(r.out, HasSubstr("\nDATED.TXT     extracted\n"));
        EXPECT_EQ(listing("out"), ALL) << "no temporary file is left";
        EXPECT_EQ(read("OUTSIDE"), bytes_of("not yours"));
        const std::string kind = c.kind;
        if (kind == "file") {
            EXPECT_EQ(read("out/TWO.TXT"), bytes_of(replaced ? "second member\n" : "planted"));
        } else if (kind == "hardlink") {
            EXPECT_EQ(links("OUTSIDE"), 2u);
        } else if (kind == "fifo") {
            EXPECT_TRUE(is_fifo("out/TWO.TXT"));
        } else {
            EXPECT_EQ(std::filesystem::read_symlink(path("out/TWO.TXT")).string(), path("OUTSIDE"));
        }
    }
}

TEST_F(ExtractIn, DashFNeverReplacesAFileWithOtherHardLinks)
{
    ASSERT_EQ(mkdir(path("out").c_str(), 0755), 0);
    ASSERT_EQ(link(path("OUTSIDE").c_str(), path("out/ONE.TXT").c_str()), 0);
    proc_result r = sfxmake({"extract", "-f", "-d", "out", "X.EXE"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out, HasSubstr("\nONE.TXT       not extracted: out/ONE.TXT: the file in the way has other "
                                 "hard links (2 names)\n"));
    EXPECT_THAT(r.out, HasSubstr("3 members: 2 extracted, 0 damaged, 1 not extracted\n"));
    EXPECT_EQ(read("OUTSIDE"), bytes_of("not yours"));
    EXPECT_EQ(links("OUTSIDE"), 2u);
}

TEST_F(ExtractIn, DirSwappedForALinkMidRunSendsNothingElsewhere)
{
    ASSERT_EQ(mkdir(path("elsewhere").c_str(), 0755), 0);
    setenv("SFXMAKE_HOOK_OUTSIDE", path("elsewhere").c_str(), 1);
    setenv("SFXMAKE_HOOK_DIR", path("out").c_str(), 1);
    // At the first member's look, DIR is moved and a link takes its place.
    setenv("SFXMAKE_HOOK_PLANT", "swapdir:ONE.TXT", 1);
    proc_result r = hooked({"extract", "-d", "out", "X.EXE"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(listing("elsewhere"), std::vector<std::string>{});
    EXPECT_EQ(listing("out.moved"), ALL);
    EXPECT_EQ(read("out.moved/ONE.TXT"), bytes_of("one\n"));
}

TEST_F(ExtractIn, ASignalLeavesNoPartOfAMemberUnderItsName)
{
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        std::error_code ec;
        std::filesystem::remove_all(path("out"), ec);
        // Just before the complete temporary file of TWO.TXT takes its name.
        setenv("SFXMAKE_HOOK_SIGNAL", (std::to_string(sig) + ":TWO.TXT").c_str(), 1);
        proc_result r = hooked({"extract", "-d", "out", "X.EXE"});
        EXPECT_EQ(r.status, 128 + sig) << r.out << r.err;
        EXPECT_EQ(listing("out"), std::vector<std::string>{"ONE.TXT"});
        unsetenv("SFXMAKE_HOOK_SIGNAL");
        // So a rerun that keeps what exists finds nothing to keep.
        r = sfxmake({"extract", "-n", "-d", "out", "X.EXE"});
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_THAT(r.out, EndsWith("3 members: 2 extracted, 0 damaged, 0 not extracted, 1 kept\n"));
        EXPECT_EQ(read("out/TWO.TXT"), bytes_of("second member\n"));
    }
}

// As under nohup: the signal the run was started to ignore does not end it
// where its temporary file is about to take its name, for extract's member
// and for create's OUT alike.
TEST_F(ExtractIn, ASignalTheRunWasStartedToIgnoreStaysIgnored)
{
    run_opts o;
    o.ignored_signals = {SIGHUP};
    setenv("SFXMAKE_HOOK_SIGNAL", (std::to_string(SIGHUP) + ":TWO.TXT").c_str(), 1);
    proc_result r = hooked({"extract", "-d", "out", "X.EXE"}, o);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(listing("out"), ALL);
    setenv("SFXMAKE_HOOK_SIGNAL", (std::to_string(SIGHUP) + ":NEW.EXE").c_str(), 1);
    r = hooked({"create", "NEW.EXE", "OUTSIDE"}, o);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(std::filesystem::exists(path("NEW.EXE")));
}

} // namespace
