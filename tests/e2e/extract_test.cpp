// Member extraction by the real stub: every outcome of one member, the
// overwrite question against what already lies at the name, names that are
// no plain file name here, and that whatever happens to one member the walk
// goes on at the next header.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/harness.h"

using namespace harness;

namespace {

const std::string SELF = "SELF.EXE";
constexpr int64_t OLD_EPOCH = 1234567890; // what files found at a name are dated
const member NEXT = stored("NEXT.TXT", "the walk went on\n");

struct existing {
    std::string name;
    std::string content;
    mode_t mode = 0644;
};

struct expect_file {
    std::string content;
    int64_t mtime;
    mode_t mode = 0;   // 0: not checked
};

struct outcome_case {
    std::string label;
    std::vector<member> members; // NEXT follows them
    std::vector<existing> before;
    std::vector<std::string> keys;
    std::string after;           // console after the banner, before NEXT's line
    std::map<std::string, expect_file> files; // besides NEXT.TXT, all that run/ holds
};

void PrintTo(const outcome_case &c, std::ostream *os) { *os << c.label; }

void prepare(scratch &s, const std::vector<member> &members, const std::vector<existing> &before,
             const std::string &program = STUB)
{
    std::vector<member> all = members;
    all.push_back(NEXT);
    s.install(self_extractor(archive_of(all), SELF, program), SELF);
    for (const existing &e : before) {
        s.put(e.name, e.content, e.mode);
        s.set_mtime(e.name, OLD_EPOCH);
    }
}

void check_files(const scratch &s, const std::map<std::string, expect_file> &files)
{
    listing f = s.files();
    ASSERT_EQ(f.count(NEXT.name), 1u) << "the walk did not reach the next member";
    EXPECT_EQ(f[NEXT.name].data, NEXT.data);
    f.erase(NEXT.name);
    EXPECT_EQ(f.size(), files.size());
    for (const auto &[name, want] : files) {
        SCOPED_TRACE("file " + shown(name));
        ASSERT_EQ(f.count(name), 1u);
        EXPECT_EQ(f[name].type, 'f');
        EXPECT_EQ(shown(f[name].data), shown(want.content));
        EXPECT_EQ(f[name].mtime.tv_sec, want.mtime);
        if (want.mode != 0) {
            EXPECT_EQ(f[name].mode, want.mode);
        }
    }
}

member with_method(member m, uint8_t method)
{
    m.method = method;
    return m;
}

std::vector<outcome_case> outcome_cases()
{
    std::vector<outcome_case> v;
    const std::string big = [] {
        std::string b(200000, '\0');
        for (size_t i = 0; i < b.size(); i++)
            b[i] = static_cast<char>(i * 131 + (i >> 8));
        return b;
    }();

    for (uint8_t m : {11, 128, 200, 255}) {
        // Refused before anything on disk is looked at: no question, even
        // though a file of that name exists.
        v.push_back({"unknown_method_" + std::to_string(m), {with_method(stored("X.DAT", "data"), m)},
                     {{"X.DAT", "kept"}}, {}, "Unable to extract X.DATunfamiliar packing type.\n",
                     {{"X.DAT", {"kept", OLD_EPOCH}}}});
    }
    for (uint8_t m = 3; m <= 7; m++) {
        v.push_back({"illegal_method_" + std::to_string(m), {with_method(stored("X.DAT", "data"), m)},
                     {{"X.DAT", "kept"}}, {}, "Illegal packtype in X.DAT for self-extract.\n",
                     {{"X.DAT", {"kept", OLD_EPOCH}}}});
    }
    v.push_back({"extracted", {stored("A.TXT", "content\n")}, {}, {}, finished("A.TXT"),
                 {{"A.TXT", {"content\n", DEFAULT_EPOCH_UTC}}}});
    v.push_back({"extracted_method_1", {stored("A.TXT", "content\n", 1)}, {}, {}, finished("A.TXT"),
                 {{"A.TXT", {"content\n", DEFAULT_EPOCH_UTC}}}});
    v.push_back({"extracted_over_64k", {stored("BIG.BIN", big)}, {}, {}, finished("BIG.BIN"),
                 {{"BIG.BIN", {big, DEFAULT_EPOCH_UTC}}}});
    v.push_back({"extracted_over_64k_method_1", {stored("BIG.BIN", big, 1)}, {}, {}, finished("BIG.BIN"),
                 {{"BIG.BIN", {big, DEFAULT_EPOCH_UTC}}}});
    member bad = stored("BAD.TXT", "damaged, kept and dated\n");
    bad.crc = static_cast<uint16_t>(crc_of(bad.data) ^ 0x0100);
    v.push_back({"crc_differs", {bad}, {}, {}, damaged("BAD.TXT"),
                 {{"BAD.TXT", {"damaged, kept and dated\n", DEFAULT_EPOCH_UTC}}}});
    member empty = stored("EMPTY.DAT", "");
    v.push_back({"empty_crc_0", {empty}, {}, {}, finished("EMPTY.DAT"), {{"EMPTY.DAT", {"", DEFAULT_EPOCH_UTC}}}});
    empty.crc = 0x1234;
    v.push_back({"empty_crc_nonzero", {empty}, {}, {}, damaged("EMPTY.DAT"),
                 {{"EMPTY.DAT", {"", DEFAULT_EPOCH_UTC}}}});
    v.push_back({"exists_declined", {stored("A.TXT", "new\n")}, {{"A.TXT", "old\n"}}, {"n"},
                 asked("A.TXT", 'n'), {{"A.TXT", {"old\n", OLD_EPOCH}}}});
    v.push_back({"exists_overwritten", {stored("A.TXT", "new\n")}, {{"A.TXT", "old, longer than new\n"}}, {"y"},
                 asked("A.TXT", 'y') + finished("A.TXT"), {{"A.TXT", {"new\n", DEFAULT_EPOCH_UTC}}}});
    v.push_back({"exists_illegal_method_not_asked", {with_method(stored("A.TXT", "new\n"), 3)},
                 {{"A.TXT", "old\n"}}, {}, "Illegal packtype in A.TXT for self-extract.\n",
                 {{"A.TXT", {"old\n", OLD_EPOCH}}}});
    v.push_back({"same_name_twice_overwritten", {stored("A.TXT", "first\n"), stored("A.TXT", "second\n")}, {},
                 {"Y"}, finished("A.TXT") + asked("A.TXT", 'Y') + finished("A.TXT"),
                 {{"A.TXT", {"second\n", DEFAULT_EPOCH_UTC}}}});
    v.push_back({"same_name_twice_declined", {stored("A.TXT", "first\n"), stored("A.TXT", "second\n")}, {},
                 {"n"}, finished("A.TXT") + asked("A.TXT", 'n'), {{"A.TXT", {"first\n", DEFAULT_EPOCH_UTC}}}});
    // A file that grants write to nobody is read-only, for root as well.
    for (mode_t mode : {0444, 0400, 0000, 0555, 0440}) {
        char label[32];
        snprintf(label, sizeof label, "read_only_%04o", mode);
        v.push_back({std::string(label) + "_yes", {stored("RO.TXT", "new\n")}, {{"RO.TXT", "old\n", mode}}, {"y"},
                     asked("RO.TXT", 'y') + unable("RO.TXT"), {{"RO.TXT", {"old\n", OLD_EPOCH, mode}}}});
        v.push_back({std::string(label) + "_no", {stored("RO.TXT", "new\n")}, {{"RO.TXT", "old\n", mode}}, {"n"},
                     asked("RO.TXT", 'n'), {{"RO.TXT", {"old\n", OLD_EPOCH, mode}}}});
    }
    // Write-only: unreadable (but for root), yet it exists and is asked about.
    v.push_back({"write_only_exists", {stored("WO.TXT", "new\n")}, {{"WO.TXT", "old\n", 0200}}, {"y"},
                 asked("WO.TXT", 'y') + finished("WO.TXT"), {{"WO.TXT", {"new\n", DEFAULT_EPOCH_UTC, 0200}}}});
    return v;
}

class E2eOutcomes : public ::testing::TestWithParam<outcome_case> {};

TEST_P(E2eOutcomes, ConsoleAndFilesAreAsTheMembersOutcomeSays)
{
    const outcome_case &c = GetParam();
    scratch s;
    prepare(s, c.members, c.before);
    run_options o;
    o.tty = true;
    for (const std::string &k : c.keys)
        o.keys.push_back(to_bytes(k));
    o.timeout_s = 10; // an unexpected question waits for an answer that never comes
    run_result r = s.run(o);
    EXPECT_TRUE(r.ended_with_1()) << r.status << " " << r.err;
    EXPECT_EQ(r.questions, c.keys.size());
    EXPECT_EQ(r.out_text(), banner(SELF) + c.after + finished(NEXT.name)) << shown(r.out);
    check_files(s, c.files);
}

INSTANTIATE_TEST_SUITE_P(Rows, E2eOutcomes, ::testing::ValuesIn(outcome_cases()),
                         [](const ::testing::TestParamInfo<outcome_case> &i) { return i.param.label; });

// --- Names that are no plain file name in the current directory ------------

struct unsafe_case {
    std::string label;
    std::string name;  // the 13-byte field's content
    std::string shown; // how the line shows it
    std::vector<std::string> decoys; // entries the name could reach, made beforehand
};

void PrintTo(const unsafe_case &c, std::ostream *os) { *os << c.label; }

class E2eUnsafeNames : public ::testing::TestWithParam<unsafe_case> {};

TEST_P(E2eUnsafeNames, RefusedAsNotCreatableWithoutAQuestionAndNothingIsTouched)
{
    const unsafe_case &c = GetParam();
    scratch s;
    prepare(s, {stored(c.name, "must not land anywhere\n")}, {});
    ASSERT_EQ(mkdir(s.path("A").c_str(), 0755), 0);
    for (const std::string &d : c.decoys) {
        write_file(s.path(d), to_bytes("decoy\n"));
        s.set_mtime(d, OLD_EPOCH);
    }
    write_file(s.root() + "/EVIL.TXT", to_bytes("outside\n"));
    listing before = list_dir(s.run_dir());
    listing a_before = list_dir(s.path("A"));

    run_options o;
    o.tty = true; // a question would wait for a key that never comes
    o.timeout_s = 10;
    run_result r = s.run(o);
    EXPECT_TRUE(r.ended_with_1());
    EXPECT_EQ(r.questions, 0u);
    EXPECT_EQ(r.out_text(), banner(SELF) + unable(c.shown) + finished(NEXT.name)) << shown(r.out);

    listing after = list_dir(s.run_dir());
    after.erase(NEXT.name);
    EXPECT_EQ(after.size(), before.size());
    for (const auto &[name, info] : before) {
        SCOPED_TRACE(shown(name));
        ASSERT_EQ(after.count(name), 1u);
        EXPECT_EQ(after[name].data, info.data);
        EXPECT_EQ(after[name].mtime.tv_sec, info.mtime.tv_sec);
    }
    listing a_after = list_dir(s.path("A"));
    EXPECT_EQ(a_after.size(), a_before.size());
    for (const auto &[name, info] : a_before)
        EXPECT_EQ(a_after[name].data, info.data) << name;
    EXPECT_EQ(read_file(s.root() + "/EVIL.TXT"), to_bytes("outside\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, E2eUnsafeNames,
    ::testing::Values(unsafe_case{"empty", "", "", {}},
                      unsafe_case{"dot", ".", ".", {}},
                      unsafe_case{"dot_dot", "..", "..", {}},
                      unsafe_case{"slash", "A/B.TXT", "A/B.TXT", {"A/B.TXT"}},
                      unsafe_case{"leading_slash", "/dev/null", "/dev/null", {}},
                      unsafe_case{"parent", "../EVIL.TXT", "../EVIL.TXT", {}},
                      unsafe_case{"trailing_slash", "A/", "A/", {}},
                      unsafe_case{"backslash", "A\\B.TXT", "A\\B.TXT", {"A\\B.TXT"}},
                      unsafe_case{"backslash_parent", "..\\EVIL.TXT", "..\\EVIL.TXT", {"..\\EVIL.TXT"}},
                      unsafe_case{"colon", "C:EVIL.TXT", "C:EVIL.TXT", {"C:EVIL.TXT"}},
                      unsafe_case{"drive_only", "C:", "C:", {"C:"}},
                      unsafe_case{"control_byte", "A\x01" "B.TXT", "A?B.TXT", {"A\x01" "B.TXT"}},
                      unsafe_case{"tab", "A\tB", "A?B", {"A\tB"}},
                      unsafe_case{"unit_separator", "\x1f", "?", {"\x1f"}},
                      unsafe_case{"escape_sequence", "\x1b[2J.TXT", "?[2J.TXT", {"\x1b[2J.TXT"}},
                      unsafe_case{"delete", "A\x7f", "A?", {"A\x7f"}},
                      unsafe_case{"newline", "A\nB", "A?B", {"A\nB"}},
                      // No NUL among the 13 bytes: the 12-byte prefix and the
                      // 13-byte name are both left alone.
                      unsafe_case{"no_nul", "ABCDEFGHIJKLM", "ABCDEFGHIJKLM", {"ABCDEFGHIJKL", "ABCDEFGHIJKLM"}}),
    [](const ::testing::TestParamInfo<unsafe_case> &i) { return i.param.label; });

// --- What may already lie at the name ---------------------------------------

// Answered "y" every time: the one answer that lets the stub write.
run_result run_saying_yes(scratch &s)
{
    run_options o;
    o.tty = true;
    o.keys = {to_bytes("y")};
    o.timeout_s = 10;
    return s.run(o);
}

TEST(E2eAtTheName, SymbolicLinkIsNeverFollowed)
{
    for (int kind = 0; kind < 5; kind++) {
        scratch s;
        write_file(s.aux("TARGET.TXT"), to_bytes("outside\n"));
        const std::string targets[] = {"MISSING.TXT", s.aux("MISSING.TXT"), s.aux("TARGET.TXT"), "INSIDE.TXT",
                                       s.aux("")};
        const std::string &target = targets[kind];
        SCOPED_TRACE(target);
        prepare(s, {stored("LINK.TXT", "through the link\n")}, {});
        s.put("INSIDE.TXT", "inside\n");
        ASSERT_EQ(symlink(target.c_str(), s.path("LINK.TXT").c_str()), 0);
        run_result r = run_saying_yes(s);
        EXPECT_TRUE(r.ended_with_1());
        EXPECT_EQ(r.out_text(), banner(SELF) + asked("LINK.TXT", 'y') + unable("LINK.TXT") + finished(NEXT.name))
            << shown(r.out);
        listing f = s.files();
        EXPECT_EQ(f["LINK.TXT"].type, 'l');
        EXPECT_EQ(f["LINK.TXT"].link, target);
        EXPECT_FALSE(s.has("MISSING.TXT"));
        EXPECT_NE(access(s.aux("MISSING.TXT").c_str(), F_OK), 0);
        EXPECT_EQ(read_file(s.aux("TARGET.TXT")), to_bytes("outside\n"));
        EXPECT_EQ(s.get("INSIDE.TXT"), to_bytes("inside\n"));
    }
}

TEST(E2eAtTheName, FifoIsNoTargetAndNeverBlocksTheRun)
{
    for (bool with_reader : {false, true}) {
        SCOPED_TRACE(with_reader ? "a reader holds it open" : "no reader");
        scratch s;
        prepare(s, {stored("PIPE", "into the fifo\n")}, {});
        ASSERT_EQ(mkfifo(s.path("PIPE").c_str(), 0666), 0);
        int reader = with_reader ? open(s.path("PIPE").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
        run_result r = run_saying_yes(s);
        EXPECT_TRUE(r.ended_with_1());
        EXPECT_EQ(r.out_text(), banner(SELF) + asked("PIPE", 'y') + unable("PIPE") + finished(NEXT.name))
            << shown(r.out);
        EXPECT_EQ(s.files()["PIPE"].type, 'p');
        if (reader >= 0) {
            char buf[64];
            EXPECT_LE(read(reader, buf, sizeof buf), 0) << "bytes reached the FIFO";
            close(reader);
        }
    }
}

TEST(E2eAtTheName, DirectoryIsNoTarget)
{
    scratch s;
    prepare(s, {stored("DIR", "not a file\n")}, {});
    ASSERT_EQ(mkdir(s.path("DIR").c_str(), 0755), 0);
    write_file(s.path("DIR/IN.TXT"), to_bytes("in\n"));
    run_result r = run_saying_yes(s);
    EXPECT_TRUE(r.ended_with_1());
    EXPECT_EQ(r.out_text(), banner(SELF) + asked("DIR", 'y') + unable("DIR") + finished(NEXT.name)) << shown(r.out);
    EXPECT_EQ(s.files()["DIR"].type, 'd');
    EXPECT_EQ(read_file(s.path("DIR/IN.TXT")), to_bytes("in\n"));
}

TEST(E2eAtTheName, DeviceIsNoTarget)
{
    scratch s;
    prepare(s, {stored("NULL.DEV", "into a device\n")}, {});
    if (mknod(s.path("NULL.DEV").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "cannot make a device node here: " << strerror(errno);
    run_result r = run_saying_yes(s);
    EXPECT_TRUE(r.ended_with_1());
    EXPECT_EQ(r.out_text(), banner(SELF) + asked("NULL.DEV", 'y') + unable("NULL.DEV") + finished(NEXT.name))
        << shown(r.out);
}

TEST(E2eAtTheName, TheSelfExtractingFileItselfIsNeverEmptied)
{
    // By its own name, and by a second name (a hard link) for the same file.
    for (const std::string &name : {SELF, std::string("ALIAS.EXE")}) {
        SCOPED_TRACE(name);
        scratch s;
        prepare(s, {stored(name, "would destroy the archive\n")}, {});
        if (name != SELF) {
            ASSERT_EQ(link(s.path(SELF).c_str(), s.path(name).c_str()), 0);
        }
        bytes before = s.get(SELF);
        run_result r = run_saying_yes(s);
        EXPECT_TRUE(r.ended_with_1());
        EXPECT_EQ(r.out_text(), banner(SELF) + asked(name, 'y') + unable(name) + finished(NEXT.name))
            << shown(r.out);
        EXPECT_EQ(s.get(SELF), before);
    }
}

TEST(E2eAtTheName, AnotherFileOfTheStoredNameIsNeitherReadNorEmptied)
{
    // Started as ../SELF.EXE from SUB, where another SELF.EXE lies whose first
    // member is named SELF.EXE: that file is not the running program, so it
    // is not read at all, and nothing of it is touched.
    scratch s;
    prepare(s, {}, {});
    ASSERT_EQ(mkdir(s.path("SUB").c_str(), 0755), 0);
    const std::string read = s.path("SUB/" + SELF);
    write_file(read, self_extractor(archive_of({stored(SELF, "would destroy the archive\n"), NEXT}), SELF), 0644);
    bytes before = read_file(read);
    run_options o;
    o.tty = true;
    o.keys = {to_bytes("y")};
    o.timeout_s = 10;
    o.cwd = s.path("SUB");
    o.program = "../" + SELF;
    run_result r = s.run(o);
    EXPECT_TRUE(r.ended_with_1());
    EXPECT_EQ(r.out_text(), not_opened(SELF)) << shown(r.out);
    EXPECT_EQ(read_file(read), before);
    EXPECT_EQ(list_dir(s.path("SUB")).size(), 1u);
}

TEST(E2eAtTheName, FileWithAnotherNameIsNotWrittenThrough)
{
    // After "y", a file that is also known by a name outside the directory
    // is refused: writing it would change the file there as well.
    scratch s;
    prepare(s, {stored("LINKED.TXT", "through the other name\n")}, {});
    write_file(s.aux("OUTSIDE.TXT"), to_bytes("outside\n"));
    ASSERT_EQ(link(s.aux("OUTSIDE.TXT").c_str(), s.path("LINKED.TXT").c_str()), 0);
    run_result r = run_saying_yes(s);
    EXPECT_TRUE(r.ended_with_1());
    EXPECT_EQ(r.out_text(), banner(SELF) + asked("LINKED.TXT", 'y') + unable("LINKED.TXT") + finished(NEXT.name))
        << shown(r.out);
    EXPECT_EQ(read_file(s.aux("OUTSIDE.TXT")), to_bytes("outside\n"));
    EXPECT_EQ(s.get("LINKED.TXT"), to_bytes("outside\n"));
}

// --- An entry planted between the existence test and the create -------------

struct planted_case {
    std::string label;
    std::string plant;                    // SFX_TEST_PLANT; PATH stands for aux/OUTSIDE.TXT
    char type;                            // what must stand at the name after the run
};

void PrintTo(const planted_case &c, std::ostream *os) { *os << c.label; }

class E2ePlanted : public ::testing::TestWithParam<planted_case> {};

TEST_P(E2ePlanted, NoQuestionWasAskedSoTheCreateOnlyCreates)
{
    // The test build plants the entry right after the test found the name
    // free; the stub asked nothing, so it may write nothing that was there.
    const planted_case &c = GetParam();
    scratch s;
    s.install(self_extractor(archive_of({stored("RACE.TXT", "must not land\n"), NEXT}), SELF, STUB_TESTMEM), SELF);
    const std::string outside = s.aux("OUTSIDE.TXT");
    write_file(outside, to_bytes("outside\n"));
    std::string plant = c.plant;
    if (size_t at = plant.find("PATH"); at != std::string::npos)
        plant.replace(at, 4, outside);
    run_options o;
    o.tty = true; // a question would wait for a key that never comes
    o.timeout_s = 10;
    o.env = {std::string(ENV_PLANT) + "=" + plant};
    run_result r = s.run(o);
    EXPECT_TRUE(r.ended_with_1());
    EXPECT_EQ(r.questions, 0u);
    EXPECT_EQ(r.out_text(), banner(SELF) + unable("RACE.TXT") + finished(NEXT.name)) << shown(r.out);
    listing f = s.files();
    ASSERT_EQ(f.count("RACE.TXT"), 1u) << "nothing was planted";
    EXPECT_EQ(f["RACE.TXT"].type, c.type);
    if (c.type == 'f') {
        EXPECT_EQ(to_string(f["RACE.TXT"].data), c.plant == "file" ? "planted\n" : "outside\n");
    }
    if (c.type == 'l') {
        EXPECT_EQ(f["RACE.TXT"].link, outside);
    }
    EXPECT_EQ(read_file(outside), to_bytes("outside\n"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, E2ePlanted,
                         ::testing::Values(planted_case{"file", "file", 'f'},
                                           planted_case{"hard_link", "hardlink:PATH", 'f'},
                                           planted_case{"symbolic_link", "symlink:PATH", 'l'},
                                           planted_case{"fifo", "fifo", 'p'}),
                         [](const ::testing::TestParamInfo<planted_case> &i) { return i.param.label; });

TEST(E2ePlanted, ADirectorySwappedForALinkDuringTheRunGetsNothing)
{
    // The test build renames the run's directory and puts a link in its
    // place right after the first existence test: the process's current
    // directory is the directory itself, not its name, so every member
    // lands in the directory moved, and nothing where the link points.
    scratch s;
    s.install(self_extractor(archive_of({stored("FIRST.TXT", "first\n"), NEXT}), SELF, STUB_TESTMEM), SELF);
    const std::string run = s.run_dir(), moved = s.root() + "/moved", elsewhere = s.aux("elsewhere");
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0755), 0);
    run_options o;
    o.timeout_s = 10;
    o.env = {std::string(ENV_PLANT) + "=swapdir:" + moved + ":" + elsewhere};
    run_result r = s.run(o);
    EXPECT_TRUE(r.ended_with_1());
    EXPECT_EQ(r.out_text(), banner(SELF) + finished("FIRST.TXT") + finished(NEXT.name)) << shown(r.out);
    struct stat st;
    ASSERT_EQ(lstat(run.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "nothing was swapped";
    EXPECT_EQ(list_dir(elsewhere).size(), 0u) << "a member went where the link points";
    EXPECT_EQ(read_file(moved + "/FIRST.TXT"), to_bytes("first\n"));
    EXPECT_EQ(read_file(moved + "/" + NEXT.name), NEXT.data);
    // Put back, for the scratch directory's clean-up.
    unlink(run.c_str());
    rename(moved.c_str(), run.c_str());
}

TEST(E2eAtTheName, NewFileIsCreatedWhateverTheUmask)
{
    // A file the run has just created is its own to write, even when the
    // umask leaves it without write permission.
    for (mode_t mask : {0022, 0077, 0277, 0222, 0777}) {
        SCOPED_TRACE(mask);
        scratch s;
        prepare(s, {stored("NEW.TXT", "fresh\n")}, {});
        run_options o;
        o.umask = mask;
        run_result r = s.run(o);
        EXPECT_TRUE(r.ended_with_1());
        EXPECT_EQ(r.out_text(), banner(SELF) + finished("NEW.TXT") + finished(NEXT.name)) << shown(r.out);
        chmod(s.path("NEW.TXT").c_str(), 0644);
        chmod(s.path(NEXT.name).c_str(), 0644);
        EXPECT_EQ(s.get("NEW.TXT"), to_bytes("fresh\n"));
        EXPECT_EQ(s.files()["NEW.TXT"].mtime.tv_sec, DEFAULT_EPOCH_UTC);
    }
}

// --- A member the file does not hold to its end ----------------------------

TEST(E2eCutShort, AMethod10HeaderClaiming2GiBEndsAtOnce)
{
    // 31 bytes: a method-10 header that claims 2^31 - 1 packed bytes, and
    // two of them. The symbol in progress when the file ends is finished with
    // one bits and decoding stops: two bytes written, not 2^31 bytes decoded
    // from bits the file does not hold (a quarter of an hour, a read system
    // call per missing byte).
    scratch s;
    const bytes archive = archive_of({cut_short_method10_member()}, false);
    ASSERT_EQ(archive.size(), 31u);
    s.install(self_extractor(archive, SELF), SELF);
    run_options o;
    o.timeout_s = 10;
    run_result r = s.run(o);
    EXPECT_TRUE(r.ended_with_1());
    // The meter draws its empty cells once more and never moves.
    EXPECT_EQ(r.out_text(), banner(SELF) + "Extracting CUT.BIN - .....\b\b\b\b\b.....\b\b\b\b\b"
                                "CRC mismatch, file damaged.\n")
        << shown(r.out);
    EXPECT_EQ(s.get("CUT.BIN"), (bytes{0x41, 0xC2}));
}

// --- The walk after a member that was not extracted -------------------------

// The packed bytes of every skipped member are themselves a complete archive:
// a walk that read on from the wrong place would extract a FAKE file or end.
class E2eNextHeader : public ::testing::TestWithParam<bool> {};

TEST_P(E2eNextHeader, EveryMemberThatIsNotExtractedLeavesTheWalkOnTheNextHeader)
{
    const bool one_byte = GetParam();
    auto fake = [](const std::string &n) {
        return archive_of({stored("FAKE" + n + ".TXT", "fake\n"), stored("FAKE" + n + "B.TXT", "fake\n")});
    };
    auto decoy = [&](const std::string &name, const std::string &n, uint8_t method = 2) {
        member m = stored(name, "");
        m.method = method;
        m.data = fake(n);
        // Lengths that straddle buffer and header boundaries differently.
        m.data.resize(m.data.size() + n.size() * 7, 0x1A);
        return m;
    };
    std::vector<member> members = {
        decoy("DECLINED.TXT", "1"),
        decoy("RO.TXT", "2"),
        decoy("../UP.TXT", "3"),
        decoy("ILLEGAL.TXT", "4", 4),
        decoy("UNKNOWN.TXT", "5", 99),
        decoy("DIR", "6"),
        decoy("LINK", "7"),
    };
    member bad = decoy("DAMAGED.TXT", "8");
    bad.crc = 0;
    members.push_back(bad);

    scratch s;
    prepare(s, members, {{"DECLINED.TXT", "old\n"}, {"RO.TXT", "old\n", 0444}},
            one_byte ? STUB_TESTMEM : STUB);
    ASSERT_EQ(mkdir(s.path("DIR").c_str(), 0755), 0);
    ASSERT_EQ(symlink("NOWHERE", s.path("LINK").c_str()), 0);
    run_options o;
    o.tty = true;
    o.keys = {to_bytes("n"), to_bytes("y"), to_bytes("y"), to_bytes("y")};
    o.timeout_s = 10;
    if (one_byte)
        o.free_memory = 2002;
    run_result r = s.run(o);
    EXPECT_TRUE(r.ended_with_1());
    EXPECT_EQ(r.out_text(),
              banner(SELF) + asked("DECLINED.TXT", 'n') + asked("RO.TXT", 'y') + unable("RO.TXT")
                  + unable("../UP.TXT") + "Illegal packtype in ILLEGAL.TXT for self-extract.\n"
                  + "Unable to extract UNKNOWN.TXTunfamiliar packing type.\n" + asked("DIR", 'y') + unable("DIR")
                  + asked("LINK", 'y') + unable("LINK") + damaged("DAMAGED.TXT") + finished(NEXT.name))
        << shown(r.out);
    listing f = s.files();
    for (const auto &[name, info] : f)
        EXPECT_NE(name.substr(0, 4), "FAKE") << name;
    EXPECT_EQ(f["DAMAGED.TXT"].data, bad.data);
    EXPECT_EQ(f[NEXT.name].data, NEXT.data);
}

INSTANTIATE_TEST_SUITE_P(Buffers, E2eNextHeader, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &i) {
                             return i.param ? "one_byte_buffers" : "full_buffers";
                         });

} // namespace
