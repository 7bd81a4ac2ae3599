// Building for a target: the stubs sfxmake finds relative to its own
// executable (build/stubs/ in the build tree, ../lib/sfxstub/ when
// installed), --target and its errors, 'sfxmake targets', and list and test
// on a self-extracting file of every target.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/utsname.h>

#include <gmock/gmock.h>

#include "driver/archive.h"
#include "driver/patch_area.h"
#include "tests/make/make_support.h"
#include "tests/support/data.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Joins "linux-" to the machine name uname reports, so an x86_64 machine gives "linux-x86_64". The
// result has to equal the name of a directory in build/stubs/, because the tests compare it with
// built_stub::target and also build paths from it.
std::string host_target()
{
    struct utsname u;
    uname(&u);
    return std::string("linux-") + u.machine;
}

// The target is the name of the stub's directory, which is also the word --target takes. The path
// leads to the stub file itself, whose name differs between targets.
struct built_stub {
    std::string target, path;
};

// The stubs the build made, one per directory of build/stubs/.
std::vector<built_stub> built_stubs()
{
    std::vector<built_stub> found;
    const std::string root = build_dir() + "/stubs";
    // A directory that cannot be opened gives an empty list rather than an error here; SetUp turns
    // the empty list into a failure.
    if (DIR *d = opendir(root.c_str())) {
        while (struct dirent *e = readdir(d)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..")
                continue;
            // The stub's file name depends on the target, so each known spelling is tried. A
            // directory holding none of them adds no entry.
            for (const char *file : {"sfxstub", "sfxstub.exe", "SFXSTUB.EXE"}) {
                const std::string p = root + "/" + name + "/" + file;
                struct stat st;
                if (stat(p.c_str(), &st) == 0)
                    found.push_back({name, p});
            }
        }
        closedir(d);
    }
    // readdir promises no order. Sorting by target makes stubs.back(), other_stub() and the first
    // foreign stub the same choice on every run over the same build.
    std::sort(found.begin(), found.end(), [](const built_stub &a, const built_stub &b) { return a.target < b.target; });
    return found;
}

// Gives each test a small input file, A.TXT, and the list of built stubs. The helpers lay out
// further copies of sfxmake with a chosen set of stubs, so that a test can decide which targets
// count as installed.
class Targets : public MakeTest {
protected:
    void SetUp() override
    {
        MakeTest::SetUp();
        write("A.TXT", bytes_of("first file\n"));
        stubs = built_stubs();
        // A fatal failure in SetUp keeps the test body from running, so the tests may call
        // stubs.back() without checking for an empty list.
        ASSERT_FALSE(stubs.empty()) << "no stubs under " << build_dir() << "/stubs";
    }

    // sfxmake copied to DIR/BIN with the given targets' stubs under
    // DIR/STUBS/TARGET/; returns the copy's path.
    std::string lay_out(const std::string &bin, const std::string &stubs_dir,
                        const std::vector<std::string> &targets) const
    {
        // Both directories are made even when no target is asked for, which is how the test
        // without any stubs gets its layout.
        for (const std::string &d : {bin, stubs_dir})
            mkdirs(d);
        // The copy needs execute permission because run_program starts it directly. Its place in
        // the tree decides which stubs it finds.
        write(bin + "/sfxmake", file(sfxmake_path()), 0755);
        // A requested target that was not built is passed over without a failure and gets no
        // directory.
        for (const built_stub &s : stubs)
            for (const std::string &t : targets)
                if (s.target == t) {
                    mkdirs(stubs_dir + "/" + t);
                    // The stub keeps its own file name, the part after the last slash:
                    // ".../dos-i386/SFXSTUB.EXE" is copied as "SFXSTUB.EXE".
                    write(stubs_dir + "/" + t + "/" + s.path.substr(s.path.rfind('/') + 1), file(s.path), 0755);
                }
        return path(bin + "/sfxmake");
    }

    // Makes a directory and its parents inside the scratch directory by cutting the path at each
    // slash in turn: "prefix/lib/sfxstub" makes "prefix", then "prefix/lib", then the whole. The
    // last search yields npos, for which substr returns the full string, and the loop ends after
    // that pass.
    void mkdirs(const std::string &rel) const
    {
        std::string p;
        size_t i = 0;
        while (i != std::string::npos) {
            i = rel.find('/', i + 1);
            p = rel.substr(0, i);
            // The result is ignored because a parent may already be there: lay_out makes "tree"
            // for the program and meets it again on the way to "tree/stubs".
            mkdir(path(p).c_str(), 0755);
        }
    }

    // The last built stub of a target other than this machine's, or nullptr.
    const built_stub *other_stub() const
    {
        // The pointer refers into the fixture's own vector, so it stays good as long as stubs is
        // not changed. Tests that need a second target skip themselves on nullptr.
        const built_stub *other = nullptr;
        for (const built_stub &s : stubs)
            if (s.target != host_target())
                other = &s;
        return other;
    }

    // Reads a whole file by its full path, where read() takes a name in the scratch directory. A
    // file that cannot be opened is recorded as a test failure and comes back as empty bytes, so
    // the caller carries on.
    static byte_vec file(const std::string &p)
    {
        FILE *f = fopen(p.c_str(), "rb");
        byte_vec v;
        if (f == nullptr) {
            ADD_FAILURE() << "cannot open " << p;
            return v;
        }
        // An int, not a byte, so that the value 0xFF in a binary file is not mistaken for EOF.
        int c;
        while ((c = fgetc(f)) != EOF)
            v.push_back(static_cast<uint8_t>(c));
        fclose(f);
        return v;
    }

    // Filled once by SetUp, sorted by target.
    std::vector<built_stub> stubs;
};

// A self-extracting file built on the stub: its bytes, but for the two
// fields of the patch area, and then more.
bool built_on(const byte_vec &out, const byte_vec &stub)
{
    // The patch area is looked up in the untouched stub; the output must have it at the same
    // place, since the stub's bytes are copied without moving.
    const long at = find_patch_area(stub);
    // Equal length is not enough: at least the archive's end mark has to follow the stub.
    if (at < 0 || out.size() <= stub.size())
        return false;
    for (size_t i = 0; i < stub.size(); i++) {
        // One half-open range runs from the start of the offset field to the end of the name
        // field. Bytes in it may differ, while a difference anywhere else means another stub or a
        // damaged copy.
        const bool patched = i >= static_cast<size_t>(at) + PATCH_OFFSET_AT
            && i < static_cast<size_t>(at) + PATCH_NAME_AT + PATCH_NAME_LEN;
        if (!patched && out[i] != stub[i])
            return false;
    }
    return true;
}

// Puts a command's arguments on one line, each after a space, to label a failing case in
// SCOPED_TRACE.
std::string shown(const std::vector<std::string> &args)
{
    std::string s;
    for (const std::string &a : args)
        s += " " + a;
    return s;
}

// The lines of a text, sorted.
std::vector<std::string> sorted_lines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t i = 0, j;
    // A line counts once its newline is found, so text behind the last newline is not returned.
    while ((j = text.find('\n', i)) != std::string::npos) {
        lines.push_back(text.substr(i, j - i));
        i = j + 1;
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

TEST_F(Targets, TargetsListsEveryInstalledStubWithItsSizeAndPath)
{
    // The expected text is put together from the build directory itself and compared as sorted
    // lines, so the test fixes the content of the listing but not its order.
    proc_result r = sfxmake({"targets"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string want;
    for (const built_stub &s : stubs) {
        struct stat st;
        ASSERT_EQ(stat(s.path.c_str(), &st), 0);
        char real[PATH_MAX];
        // The listing shows resolved paths, so a build directory reached through a symbolic link
        // must be resolved before comparing.
        ASSERT_NE(realpath(s.path.c_str(), real), nullptr);
        char size[64];
        // The target is padded on the right to 15 columns and the size on the left to 8:
        // "linux-x86_64" has 12 characters and gets three spaces of padding before the separating
        // one.
        snprintf(size, sizeof size, "%-15s %8lld bytes  ", s.target.c_str(), static_cast<long long>(st.st_size));
        want += size + std::string(real) + (s.target == host_target() ? "  (default)" : "") + "\n";
    }
    EXPECT_EQ(sorted_lines(r.out), sorted_lines(want)) << r.out;
}

TEST_F(Targets, CreateAndWrapBuildFromTheNamedTargetsStubAndListAndTestReadIt)
{
    // An archive without members, just the marker and the end method. The explicit length is
    // needed because a plain literal would stop at the NUL and lose the second byte.
    write("ARC", bytes_of(std::string("\x1a\x00", 2)));
    for (const built_stub &s : stubs) {
        SCOPED_TRACE(s.target);
        const byte_vec stub = file(s.path);
        const long at = find_patch_area(stub);
        ASSERT_GE(at, 0);
        // Creating and wrapping are each tried as a subcommand and in the form without one, with
        // the target as a separate argument and joined by "=". From the second command on T.EXE
        // already exists, so the forms without a subcommand also show that they replace it without
        // -f.
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{"create", "-f", "--target", s.target, "T.EXE", "A.TXT"},
              std::vector<std::string>{"--target=" + s.target, "T.EXE", "A.TXT"},
              std::vector<std::string>{"wrap", "-f", "--target", s.target, "ARC", "T.EXE"},
              std::vector<std::string>{"-a", "ARC", "--target", s.target, "T.EXE"}}) {
            SCOPED_TRACE(args[0] + " " + args[1]);
            proc_result r = sfxmake(args);
            ASSERT_EQ(r.status, 0) << r.err;
            const byte_vec out = read("T.EXE");
            ASSERT_GT(out.size(), stub.size());
            // The stub byte for byte, but for the two fields of its patch area.
            for (size_t i = 0; i < stub.size(); i++) {
                const bool patched = i >= static_cast<size_t>(at) + PATCH_OFFSET_AT
                    && i < static_cast<size_t>(at) + PATCH_NAME_AT + 13;
                if (!patched) {
                    // Comparing byte by byte here, rather than through built_on, lets a failure
                    // name the first position that differs.
                    ASSERT_EQ(out[i], stub[i]) << "byte " << i;
                }
            }
            proc_result list = sfxmake({"list", "T.EXE"});
            EXPECT_EQ(list.status, 0) << list.err;
            // The archive starts directly behind the stub, so the offset shown is the stub's size.
            EXPECT_THAT(list.out, HasSubstr("archive at offset " + std::to_string(stub.size())));
            proc_result test = sfxmake({"test", "T.EXE"});
            EXPECT_EQ(test.status, 0) << test.out << test.err;
        }
    }
}

TEST_F(Targets, WithoutTargetTheHostsStubIsUsedAndStubIsTakenAsGiven)
{
    // The last stub in the list may be the host's own when nothing else is built. The case still
    // holds then, as it asks only that the output be built on the file given.
    write("OTHER", file(stubs.back().path));
    write("HOST", file(build_dir() + "/stubs/" + host_target() + "/sfxstub"));
    struct {
        std::vector<std::string> args;
        std::string stub;
    } cases[] = {
        {{"create", "-f", "T.EXE", "A.TXT"}, build_dir() + "/stubs/" + host_target() + "/sfxstub"},
        {{"create", "-f", "--stub", "OTHER", "T.EXE", "A.TXT"}, path("OTHER")},
        // Agreeing, the two may go together.
        {{"create", "-f", "--stub", "HOST", "--target", host_target(), "T.EXE", "A.TXT"}, path("HOST")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(shown(c.args));
        // Without this, a T.EXE left by the previous case would pass its target on to the next
        // one, and the case without options would no longer show the default.
        unlink(path("T.EXE").c_str());
        proc_result r = sfxmake(c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        const byte_vec stub = file(c.stub);
        const byte_vec out = read("T.EXE");
        EXPECT_TRUE(built_on(out, stub));
        long at = find_patch_area(stub);
        uint32_t offset = 0;
        // The offset is stored low byte first, so reading from the fourth byte down rebuilds it:
        // bytes 45 23 01 00 give 0, 1, 0x123 and finally 0x12345.
        for (int i = 3; i >= 0; i--)
            offset = offset << 8 | out[at + PATCH_OFFSET_AT + i];
        EXPECT_EQ(offset, stub.size());
    }
}

TEST_F(Targets, TargetAndStubTogetherMustAgree)
{
    const built_stub *other = other_stub();
    if (other == nullptr)
        GTEST_SKIP() << "only this machine's stub is built";
    // The name OTHER says nothing of a target, so sfxmake has to recognise the disagreement from
    // the file's content.
    write("OTHER", file(other->path));
    write("ARC", bytes_of(std::string("\x1a\x00", 2)));
    // The common part of the message. The hint after it changes with the subcommand, and the forms
    // without one point to the general help.
    const std::string disagree = "sfxmake: --stub OTHER and --target " + host_target()
                                 + " disagree: OTHER is not a stub for " + host_target() + " (give one of them)\n";
    struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"create", "--stub", "OTHER", "--target", host_target(), "T.EXE", "A.TXT"},
         disagree + "Try 'sfxmake create --help'.\n"},
        {{"wrap", "--target", host_target(), "--stub", "OTHER", "ARC", "T.EXE"}, disagree + "Try 'sfxmake wrap --help'.\n"},
        {{"--stub=OTHER", "--target", host_target(), "T.EXE", "A.TXT"}, disagree + "Try 'sfxmake --help'.\n"},
        {{"-a", "ARC", "--stub", "OTHER", "--target", host_target(), "T.EXE"}, disagree + "Try 'sfxmake --help'.\n"},
        {{"create", "--target", "no-such", "--stub", "OTHER", "T.EXE", "A.TXT"}, "sfxmake: unknown target 'no-such' ("},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(shown(c.args));
        proc_result r = sfxmake(c.args);
        EXPECT_EQ(r.status, 2);
        // Compares just as much as the case spells out. The unknown target's message goes on with
        // the installed targets, which depend on the build, so its expected text stops at the
        // parenthesis. That case also shows that an unknown target is reported ahead of any
        // disagreement with --stub.
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
        EXPECT_FALSE(exists("T.EXE"));
    }
    // The same stub file is accepted once the target named is its own.
    proc_result r = sfxmake({"create", "--stub", "OTHER", "--target", other->target, "T.EXE", "A.TXT"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(built_on(read("T.EXE"), file(other->path)));
}

TEST_F(Targets, ARebuiltFileKeepsItsTargetAndTheStatusLineSaysSo)
{
    const built_stub *other = other_stub();
    if (other == nullptr)
        GTEST_SKIP() << "only this machine's stub is built";
    const byte_vec stub = file(other->path);
    const byte_vec host = file(build_dir() + "/stubs/" + host_target() + "/sfxstub");
    write("ARC", bytes_of(std::string("\x1a\x00", 2)));
    write("BIG.BIN", test_data::noise(2 << 20, 7));
    for (const std::vector<std::string> &args : {std::vector<std::string>{"PKG.EXE", "A.TXT"},
                                                 std::vector<std::string>{"create", "-f", "PKG.EXE", "A.TXT"},
                                                 std::vector<std::string>{"-a", "ARC", "PKG.EXE"},
                                                 std::vector<std::string>{"wrap", "-f", "ARC", "PKG.EXE"}}) {
        SCOPED_TRACE(shown(args));
        // Every form starts from a fresh file for the foreign target; otherwise a form that lost
        // the target would spoil the start of the next.
        ASSERT_EQ(sfxmake({"create", "-f", "--target", other->target, "PKG.EXE", "BIG.BIN"}).status, 0);
        proc_result r = sfxmake(args);
        ASSERT_EQ(r.status, 0) << r.err;
        // Away from a terminal there is no status line, so the kept target is not mentioned at
        // all.
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(built_on(read("PKG.EXE"), stub));
    }

    // Said on the status line, packing and wrapping.
    proc_result r = sfxmake({"-m", "2", "PKG.EXE", "BIG.BIN"}, {"", true, 0});
    ASSERT_EQ(r.status, 0) << r.err;
    // Standard error is a pseudo-terminal in this run, which is what brings out the status line.
    EXPECT_THAT(r.err, HasSubstr("keeping target " + other->target + ": packing BIG.BIN (1/1) method 2"));
    EXPECT_TRUE(built_on(read("PKG.EXE"), stub));
    // BIG.EXE is built for the host and then serves as the archive to wrap. The output follows the
    // target of the PKG.EXE it replaces, not that of the file the archive came from.
    ASSERT_EQ(sfxmake({"create", "-m", "2", "BIG.EXE", "BIG.BIN"}).status, 0);
    r = sfxmake({"-a", "BIG.EXE", "PKG.EXE"}, {"", true, 0});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr("keeping target " + other->target + ": writing PKG.EXE"));
    EXPECT_TRUE(built_on(read("PKG.EXE"), stub));
    // A file of this machine's target is rebuilt as it always was, and says nothing of it.
    r = sfxmake({"-m", "2", "BIG.EXE", "BIG.BIN"}, {"", true, 0});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.err, Not(HasSubstr("keeping")));

    // --target says otherwise.
    r = sfxmake({"--target", host_target(), "PKG.EXE", "A.TXT"});
    ASSERT_EQ(r.status, 0) << r.err;
    // PKG.EXE is now a file for the host, so the next command starts from there and shows that
    // --stub overrides the existing target in the other direction too.
    EXPECT_TRUE(built_on(read("PKG.EXE"), host));
    r = sfxmake({"--stub", other->path, "PKG.EXE", "A.TXT"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(built_on(read("PKG.EXE"), stub));
}

TEST_F(Targets, AFileForATargetNotInstalledIsNotRebuiltForAnother)
{
    const built_stub *other = other_stub();
    if (other == nullptr)
        GTEST_SKIP() << "only this machine's stub is built";
    // Made by the regular sfxmake, which has the foreign stub. The copy laid out next has the
    // host's stub alone and cannot match PKG.EXE to any target it knows.
    ASSERT_EQ(sfxmake({"create", "--target", other->target, "PKG.EXE", "A.TXT"}).status, 0);
    const byte_vec pkg = read("PKG.EXE");
    const std::string only_host = lay_out("tree", "tree/stubs", {host_target()});
    proc_result r = run_program({only_host, "PKG.EXE", "A.TXT"}, {dir, false, 0});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "sfxmake: PKG.EXE: built on a stub of no installed target (see 'sfxmake targets'); "
                     "--target or --stub says what to build it for\n");
    // The refusal must come before the output is touched: the old file is still there, byte for
    // byte.
    EXPECT_EQ(read("PKG.EXE"), pkg);
    r = run_program({only_host, "--target", host_target(), "PKG.EXE", "A.TXT"}, {dir, false, 0});
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(Targets, WindowsNameRulesGoWithAnyWindowsStub)
{
    const built_stub *win = nullptr;
    for (const built_stub &s : stubs)
        if (s.target == "windows-x86_64")
            win = &s;
    if (win == nullptr)
        GTEST_SKIP() << "the Windows stub is not built";
    // A copy under a name of no target: known by its header alone.
    write("WINSTUB", file(win->path));
    // Includes pairs that differ only in case, among them accented and Greek letters, so folding
    // ASCII alone would miss two of the three clashes. The scratch directory's file system has to
    // tell upper from lower case, or the pairs would be one file.
    for (const char *name : {"AUX.TXT", "a.txt", "caf\u00e9.txt", "CAF\u00c9.TXT", "\u03c3.txt", "\u03a3.TXT"})
        write(name, bytes_of(name));
    byte_vec archive;
    // B.TXT breaks no rule and must not be mentioned. The order matters for the message: a.txt
    // comes first in the archive, so it is named before A.TXT.
    for (const char *name : {"CON.TXT", "a.txt", "B.TXT", "A.TXT"})
        append_raw(&archive, raw_stored(name, name));
    append_end(&archive);
    write("ARC", archive);
    const std::string rule = "a device name, a name ending in a dot or a space, or one with < > \" | ? *";
    const std::string members = "sfxmake: ARC: member CON.TXT cannot be extracted on Windows: " + rule;
    const std::string member_case = "sfxmake: ARC: member a.txt and member A.TXT differ only in case: on Windows "
                                    "they would be one file";
    // Everything below runs twice, with the target named and with an unnamed copy of its stub, and
    // must give the same messages both times.
    for (const std::vector<std::string> &how :
         {std::vector<std::string>{"--target", "windows-x86_64"}, std::vector<std::string>{"--stub", "WINSTUB"}}) {
        // Inserts the chosen option at a given position in a copy of the arguments: position 1 in
        // "wrap ARC T.EXE" gives "wrap --target windows-x86_64 ARC T.EXE". The -a form uses
        // position 2, so that -a is not parted from its value.
        auto with = [&](std::vector<std::string> args, size_t at) {
            args.insert(args.begin() + static_cast<long>(at), how.begin(), how.end());
            return args;
        };
        struct {
            std::vector<std::string> args;
            std::string err;
        } cases[] = {
            {with({"create", "T.EXE", "AUX.TXT"}, 1),
             "sfxmake: AUX.TXT: 'AUX.TXT' cannot be a member name on Windows: " + rule + "\n"},
            {with({"create", "NUL.EXE", "A.TXT"}, 1),
             "sfxmake: NUL.EXE: 'NUL.EXE' cannot be the name the stub opens itself under on Windows: " + rule + "\n"},
            {with({"create", "T.EXE", "A.TXT", "a.txt", "caf\u00e9.txt", "CAF\u00c9.TXT", "\u03c3.txt", "\u03a3.TXT"}, 1),
             "sfxmake: A.TXT and a.txt differ only in case: on Windows they would be one file\n"
             "sfxmake: caf\u00e9.txt and CAF\u00c9.TXT differ only in case: on Windows they would be one file\n"
             "sfxmake: \u03c3.txt and \u03a3.TXT differ only in case: on Windows they would be one file\n"},
            {with({"wrap", "ARC", "NUL.EXE"}, 1),
             "sfxmake: NUL.EXE: 'NUL.EXE' cannot be the name the stub opens itself under on Windows: " + rule + "\n"},
            {with({"wrap", "ARC", "T.EXE"}, 1), members + "\n" + member_case + " (-f wraps it all the same)\n"},
            {with({"-a", "ARC", "T.EXE"}, 2), members + "\n" + member_case + " (-f wraps it all the same)\n"},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(shown(c.args));
            proc_result r = sfxmake(c.args);
            EXPECT_EQ(r.status, 2);
            // The whole text is compared, so a run must report every clash it finds rather than
            // stop at the first.
            EXPECT_EQ(r.err, c.err);
            for (const char *out : {"T.EXE", "NUL.EXE"})
                EXPECT_FALSE(exists(out)) << out;
        }
        proc_result r = sfxmake(with({"wrap", "-f", "ARC", "T.EXE"}, 1));
        EXPECT_EQ(r.status, 0);
        // With -f the same findings turn into warnings: the file is written and the exit status is
        // 0.
        EXPECT_EQ(r.err, members + " (wrapped all the same)\n" + member_case + " (wrapped all the same)\n");
        EXPECT_TRUE(built_on(read("T.EXE"), file(win->path)));
        // The second pass expects the refused commands to leave no T.EXE, so the one just wrapped
        // has to go.
        unlink(path("T.EXE").c_str());
    }
    // For a Linux target the same names are files of their own.
    proc_result r = sfxmake({"create", "--target", host_target(), "T.EXE", "A.TXT", "a.txt", "AUX.TXT"});
    EXPECT_EQ(r.status, 0) << r.err;
    r = sfxmake({"wrap", "-f", "--target", host_target(), "ARC", "T.EXE"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Here -f has nothing to override: no Windows rule applies to the host's target, so no warning
    // is printed.
    EXPECT_EQ(r.err, "");
}

TEST_F(Targets, StubsAreFoundRelativeToSfxmakeInTheBuildTreeAndTheInstalledLayout)
{
    // Only a foreign target's stub beside a copy of sfxmake: the host's is
    // missing, and errors name what there is.
    std::string foreign;
    // Takes the first foreign target in sorted order. If the host's stub is the only one built,
    // the name stays empty and the layout below has no stubs at all.
    for (const built_stub &s : stubs)
        if (s.target != host_target()) {
            foreign = s.target;
            break;
        }
    // A known target that is not laid out there.
    const std::string absent = foreign == "windows-x86_64" ? "linux-aarch64" : "windows-x86_64";
    const std::vector<std::string> only = foreign.empty() ? std::vector<std::string>{} : std::vector<std::string>{foreign};
    // The same ending is expected in each of the three errors, and its wording depends on whether
    // the copy has any stub beside it.
    const std::string installed = foreign.empty() ? "no targets are installed; give a stub with --stub PATH"
                                                  : "installed targets: " + foreign;
    const std::string tree = lay_out("tree", "tree/stubs", only);
    struct {
        std::vector<std::string> args;
        std::string message;
    } errors[] = {
        {{"create", "T.EXE", "A.TXT"}, "no stub for target '" + host_target() + "' is installed (" + installed + ")"},
        {{"wrap", "--target", "amiga-m68k", "A.TXT", "T.EXE"}, "unknown target 'amiga-m68k' (" + installed + ")"},
        {{"--target", absent, "T.EXE", "A.TXT"},
         "no stub for target '" + absent + "' is installed (" + installed + ")"},
    };
    for (const auto &e : errors) {
        SCOPED_TRACE(e.message);
        // The arguments are put behind the path of the copy, because sfxmake() would start the
        // program in the build tree, which finds all the stubs.
        proc_result r = run_program([&] {
            std::vector<std::string> argv = {tree};
            argv.insert(argv.end(), e.args.begin(), e.args.end());
            return argv;
        }(), {dir, false, 0});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "sfxmake: " + e.message + "\n");
        EXPECT_FALSE(exists("T.EXE"));
    }
    // With no stub laid out, the listing is an error instead; the bare layout at the end covers
    // that.
    if (!foreign.empty()) {
        proc_result r = run_program({tree, "targets"}, {dir, false, 0});
        EXPECT_EQ(r.status, 0);
        EXPECT_THAT(r.out, ::testing::StartsWith(foreign + " "));
        // One newline means one target: the stubs of the build tree the program was copied from
        // must not show up.
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    }

    // The installed layout: PREFIX/bin/sfxmake and PREFIX/lib/sfxstub/TARGET/.
    const std::string inst = lay_out("prefix/bin", "prefix/lib/sfxstub", {host_target()});
    proc_result r = run_program({inst, "create", "T.EXE", "A.TXT"}, {dir, false, 0});
    EXPECT_EQ(r.status, 0) << r.err;
    r = run_program({inst, "targets"}, {dir, false, 0});
    EXPECT_THAT(r.out, HasSubstr(path("prefix/lib/sfxstub/" + host_target() + "/sfxstub") + "  (default)"));

    // None at all.
    const std::string bare = lay_out("bare", "bare/nothing", {});
    // The program has no stubs in either layout, so listing the targets is an error and not an
    // empty list.
    r = run_program({bare, "targets"}, {dir, false, 0});
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, HasSubstr("sfxmake: no stubs are installed (looked in "));
}

// Files for DOS: OUT an 8.3 name ending in .EXE, members DOS names, as the
// DOS stub would take them; the result is read as a DOS program, whose
// header declares where its archive begins.
TEST_F(Targets, FilesForDosTakeDosNamesOnly)
{
    if (std::none_of(stubs.begin(), stubs.end(), [](const built_stub &s) { return s.target == "dos-i386"; }))
        GTEST_SKIP() << "the DOS stub is not built";
    // These files exist and can be read, so a refusal below can come only from the name: a device,
    // a base of nine characters where eight fit, and a plus sign.
    write("CON.TXT", bytes_of("a device\n"));
    write("NINECHARS.TX", bytes_of("too long a base\n"));
    write("A+B.TXT", bytes_of("a character DOS does not allow\n"));
    write("a-rather-long-name.txt", bytes_of("shortened\n"));
    const std::string rule = "8.3 name";
    struct {
        std::vector<std::string> args;
        std::string message;
    } refused[] = {
        {{"create", "--target", "dos-i386", "SETUP.COM", "A.TXT"}, "'SETUP.COM' cannot be the name of a DOS program"},
        {{"create", "--target", "dos-i386", "SETUP1234.EX", "A.TXT"}, "'SETUP1234.EX' cannot be the name of a DOS program"},
        {{"create", "--target", "dos-i386", "NUL.EXE", "A.TXT"}, "'NUL.EXE' cannot be the name of a DOS program"},
        {{"wrap", "--target", "dos-i386", "A.TXT", "AUX.EXE"}, "'AUX.EXE' cannot be the name of a DOS program"},
        {{"create", "--target", "dos-i386", "T.EXE", "CON.TXT"}, "'CON.TXT' cannot be a member name on DOS"},
        {{"create", "--target", "dos-i386", "T.EXE", "NINECHARS.TX"}, "'NINECHARS.TX' cannot be a member name on DOS"},
        {{"create", "--target", "dos-i386", "T.EXE", "A+B.TXT", "A.TXT"}, "'A+B.TXT' cannot be a member name on DOS"},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.message);
        proc_result r = sfxmake(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_THAT(r.err, HasSubstr(c.message));
        // Each refusal, whether of the output or of a member, also has to state the rule the name
        // breaks.
        EXPECT_THAT(r.err, HasSubstr(rule));
        EXPECT_FALSE(exists("T.EXE"));
    }
    // Lower case is DOS's upper case; long names shortened are 8.3 names.
    proc_result r = sfxmake({"create", "--target", "dos-i386", "--short-names", "setup.exe", "A.TXT",
                             "a-rather-long-name.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The base is cut to its first eight characters, "a-rather", and the name is put in upper case
    // with its extension kept.
    EXPECT_THAT(r.out, HasSubstr("a-rather-long-name.txt -> A-RATHER.TXT"));
    // A DOS program whose header declares the archive's offset, and ours:
    // its patch area says so too.
    const byte_vec dos_stub = file(build_dir() + "/stubs/dos-i386/SFXSTUB.EXE");
    r = sfxmake({"list", "setup.exe"});
    EXPECT_THAT(r.out, HasSubstr("setup.exe: self-extracting file, archive at offset "
                                 + std::to_string(dos_stub.size()) + ", opens itself as setup.exe"));
    EXPECT_THAT(r.out, HasSubstr("A-RATHER.TXT"));
    EXPECT_EQ(sfxmake({"test", "setup.exe"}).status, 0);
    // Rebuilt in place, it stays a file for DOS, under DOS's rules.
    r = sfxmake({"setup.exe", "A.TXT"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The first 64 bytes, where a DOS program has its header, are enough to show that the stub is
    // still the DOS one. The vector returned by read lives until the end of the statement, so its
    // iterator is valid for the comparison.
    EXPECT_TRUE(std::equal(dos_stub.begin(), dos_stub.begin() + 64, read("setup.exe").begin()));
    // No target is given here; the DOS rules come from the existing setup.exe.
    r = sfxmake({"setup.exe", "CON.TXT"});
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, HasSubstr("'CON.TXT' cannot be a member name on DOS"));
    // Any other stub is any stub: the rules are the DOS stub's, and a file
    // made so is wrapped for DOS only when forced.
    EXPECT_EQ(sfxmake({"create", "-f", "T.EXE", "CON.TXT"}).status, 0);
    // T.EXE was made for the host, where CON.TXT is an ordinary name. Wrapping checks the members
    // again under the rules of the new target.
    r = sfxmake({"wrap", "--target", "dos-i386", "T.EXE", "W.EXE"});
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, HasSubstr("T.EXE: member CON.TXT cannot be extracted on DOS"));
    EXPECT_FALSE(exists("W.EXE"));
    EXPECT_EQ(sfxmake({"wrap", "-f", "--target", "dos-i386", "T.EXE", "W.EXE"}).status, 0);
}

} // namespace
