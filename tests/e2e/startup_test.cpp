// Start-up of the real stub: buffer sizing from the free-memory figure, the
// open of its own file under the stored name, the patch area, and the ways a
// run ends. Exit status is 1 on every one of them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/harness.h"

using namespace harness;

namespace {

const std::string SELF = "SELF.EXE";

std::vector<member> two_members()
{
    return {stored("A.TXT", "alpha\n"), stored("B.TXT", "bravo, a little longer\n")};
}

std::string two_members_text(const std::string &self = SELF)
{
    return banner(self) + finished("A.TXT") + finished("B.TXT");
}

// --- A complete run, through the real maker --------------------------------

class E2eMakerMethods : public ::testing::TestWithParam<const char *> {};

TEST_P(E2eMakerMethods, CompleteRunExtractsEveryFileDatedAndEndsWithStatus1)
{
    scratch s;
    bytes big(70000); // beyond 65535 and beyond one 65000-byte buffer
    for (size_t i = 0; i < big.size(); i++)
        big[i] = static_cast<uint8_t>((i * 7) ^ (i >> 9));
    std::vector<scratch::input> in = {
        {"POEM.TXT", to_bytes("so much depends\nupon\n"), 1700000000},
        {"BIG.BIN", big, 1500000002},
        {"EMPTY.DAT", {}, 1000000004},
    };
    ASSERT_TRUE(s.make("SAMPLE.EXE", in, {"-m", GetParam()}));
    run_result r = s.run();
    EXPECT_TRUE(r.ended_with_1()) << r.status << " " << r.err;
    EXPECT_EQ(r.out_text(), banner("SAMPLE.EXE") + finished("POEM.TXT") + finished("BIG.BIN")
                                + finished("EMPTY.DAT"))
        << shown(r.out);
    listing f = s.files();
    ASSERT_EQ(f.size(), 3u);
    for (const scratch::input &i : in) {
        SCOPED_TRACE(i.name);
        EXPECT_EQ(f[i.name].type, 'f');
        EXPECT_EQ(f[i.name].data, i.data);
        // DOS times have a resolution of two seconds; the mtimes are even.
        EXPECT_EQ(f[i.name].mtime.tv_sec, i.mtime);
    }
}

INSTANTIATE_TEST_SUITE_P(Stored, E2eMakerMethods, ::testing::Values("1", "2"));

// --- Buffer sizing, through the test build's free-memory figure ------------

struct memory_case {
    uint32_t free_bytes;
    uint32_t buffer; // 0: no usable size
};

class E2eBufferSizing : public ::testing::TestWithParam<memory_case> {};

TEST_P(E2eBufferSizing, FreeMemoryGivesTheBufferSizeOrEndsTheRun)
{
    const memory_case &c = GetParam();
    scratch s;
    bytes big(3000, 'x'); // several buffers-full at the small sizes
    std::vector<member> m = two_members();
    member b = stored("BIG.DAT", "");
    b.data = big;
    m.push_back(b);
    s.install(self_extractor(archive_of(m), SELF, STUB_TESTMEM), SELF);
    run_options o;
    o.free_memory = c.free_bytes;
    o.env = {std::string(ENV_ALLOC_LOG) + "=" + s.aux("alloc.log")};
    run_result r = s.run(o);
    EXPECT_TRUE(r.ended_with_1()) << r.status << " " << r.err;
    std::string log = access(s.aux("alloc.log").c_str(), F_OK) == 0
        ? to_string(read_file(s.aux("alloc.log"))) : "";
    if (c.buffer == 0) {
        // Nothing before it on the console, nothing allocated, nothing opened.
        EXPECT_EQ(r.out_text(), fatal_text("unable to allocate buffers")) << shown(r.out);
        EXPECT_EQ(log, "");
        EXPECT_TRUE(s.files().empty());
        return;
    }
    std::string size = std::to_string(c.buffer);
    EXPECT_EQ(log, size + "\n" + size + "\n");
    EXPECT_EQ(r.out_text(), two_members_text() + finished("BIG.DAT")) << shown(r.out);
    EXPECT_EQ(s.get("B.TXT"), to_bytes("bravo, a little longer\n"));
    EXPECT_EQ(s.get("BIG.DAT"), big);
}

INSTANTIATE_TEST_SUITE_P(
    Figures, E2eBufferSizing,
    ::testing::Values(memory_case{0, 0}, memory_case{1, 0}, memory_case{2000, 0},
                      memory_case{2001, 0}, memory_case{2002, 1}, memory_case{2003, 1},
                      memory_case{2004, 2}, memory_case{131999, 64999},
                      memory_case{132000, 65000}, memory_case{132001, 65000},
                      memory_case{1u << 31, 65000},
                      // Halved as unsigned: taken as signed it would be negative.
                      memory_case{UINT32_MAX, 65000}),
    [](const ::testing::TestParamInfo<memory_case> &i) {
        return "free_" + std::to_string(i.param.free_bytes);
    });

TEST(E2eStartup, FailedAllocationOfEitherBufferEndsTheRunBeforeAnyOutput)
{
    for (const char *after : {"0", "1"}) {
        SCOPED_TRACE(after);
        scratch s;
        s.install(self_extractor(archive_of(two_members()), SELF, STUB_TESTMEM), SELF);
        run_options o;
        o.env = {std::string(ENV_ALLOC_FAIL_AFTER) + "=" + after};
        run_result r = s.run(o);
        EXPECT_TRUE(r.ended_with_1()) << r.status << " " << r.err;
        EXPECT_EQ(r.out_text(), fatal_text("unable to allocate buffers")) << shown(r.out);
        EXPECT_TRUE(s.files().empty());
    }
}

// --- Its own file, under the stored name, in the current directory ---------

TEST(E2eStartup, RunUnderAnotherNameCannotOpenTheStoredName)
{
    scratch s;
    bytes sfx = self_extractor(archive_of(two_members()), SELF);
    s.install(sfx, "OTHER.EXE");
    run_result r = s.run();
    EXPECT_TRUE(r.ended_with_1()) << r.status << " " << r.err;
    EXPECT_EQ(r.out_text(), not_opened(SELF)) << shown(r.out);
    EXPECT_TRUE(s.files().empty());
}

TEST(E2eStartup, RunFromAnotherDirectoryCannotOpenTheStoredName)
{
    scratch s;
    s.install(self_extractor(archive_of(two_members()), SELF), SELF);
    ASSERT_EQ(mkdir(s.path("SUB").c_str(), 0755), 0);
    run_options o;
    o.cwd = s.path("SUB");
    o.program = "../" + SELF;
    run_result r = s.run(o);
    EXPECT_TRUE(r.ended_with_1()) << r.status << " " << r.err;
    EXPECT_EQ(r.out_text(), not_opened(SELF)) << shown(r.out);
    EXPECT_TRUE(list_dir(s.path("SUB")).empty());
    EXPECT_FALSE(s.has("A.TXT"));
}

TEST(E2eStartup, OnlyTheRunningProgramsOwnFileIsReadUnderTheStoredName)
{
    // Started as ../SELF.EXE from SUB: what SUB holds under the stored name
    // is read only when it is the running program itself, through a link;
    // another file of that name, even a byte-for-byte copy, is somebody
    // else's archive and counts as missing. A FIFO or a device there never
    // holds the run: it is opened without blocking and is no regular file.
    struct place {
        const char *label;
        // 'f' other archive, 'c' copy of the program, 's' symbolic link,
        // 'h' hard link, 'p' FIFO, 'w' FIFO with a writer, 'd' link to a device
        char kind;
        bool own;
    } places[] = {
        {"another archive", 'f', false},
        {"a copy of the program", 'c', false},
        {"a symbolic link to the program", 's', true},
        {"a hard link to the program", 'h', true},
        {"a FIFO nobody writes", 'p', false},
        {"a FIFO with a writer", 'w', false},
        {"a symbolic link to a device", 'd', false},
    };
    for (const place &p : places) {
        SCOPED_TRACE(p.label);
        scratch s;
        bytes sfx = self_extractor(archive_of(two_members()), SELF);
        s.install(sfx, SELF);
        ASSERT_EQ(mkdir(s.path("SUB").c_str(), 0755), 0);
        const std::string there = s.path("SUB/" + SELF);
        if (p.kind == 'f')
            write_file(there, self_extractor(archive_of({stored("SUB.TXT", "sub\n")}), SELF), 0755);
        else if (p.kind == 'c')
            write_file(there, sfx, 0755);
        else if (p.kind == 's')
            ASSERT_EQ(symlink(("../" + SELF).c_str(), there.c_str()), 0);
        else if (p.kind == 'h')
            ASSERT_EQ(link(s.path(SELF).c_str(), there.c_str()), 0);
        else if (p.kind == 'd')
            ASSERT_EQ(symlink("/dev/zero", there.c_str()), 0);
        else
            ASSERT_EQ(mkfifo(there.c_str(), 0644), 0);
        // Read and write, so that this open does not wait for a reader.
        int writer = p.kind == 'w' ? open(there.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC) : -1;
        run_options o;
        o.cwd = s.path("SUB");
        o.program = "../" + SELF;
        o.timeout_s = 10; // a blocking open would wait for ever
        run_result r = s.run(o);
        if (writer >= 0)
            close(writer);
        EXPECT_TRUE(r.ended_with_1()) << r.status << " " << r.err;
        listing sub = list_dir(s.path("SUB"));
        if (p.own) {
            EXPECT_EQ(r.out_text(), two_members_text()) << shown(r.out);
            EXPECT_EQ(sub.size(), 3u);
        } else {
            EXPECT_EQ(r.out_text(), not_opened(SELF)) << shown(r.out);
            EXPECT_EQ(sub.size(), 1u);
        }
        EXPECT_EQ(s.files().size(), 1u) << "only SUB beside the program";
    }
}

TEST(E2eStartup, StartedThroughALinkOfAnotherNameInItsOwnDirectory)
{
    scratch s;
    s.install(self_extractor(archive_of(two_members()), SELF), SELF);
    ASSERT_EQ(symlink(SELF.c_str(), s.path("run-me").c_str()), 0);
    run_options o;
    o.program = "./run-me";
    run_result r = s.run(o);
    EXPECT_TRUE(r.ended_with_1());
    EXPECT_EQ(r.out_text(), two_members_text()) << shown(r.out);
}

TEST(E2eStartup, StoredNameIsShownWithControlBytesAsQuestionMarks)
{
    scratch s;
    const std::string name = "\x1b[2J\x07X.EXE";
    s.install(self_extractor(archive_of(two_members()), name), "OTHER.EXE");
    run_result r = s.run();
    EXPECT_TRUE(r.ended_with_1());
    EXPECT_EQ(r.out_text(), not_opened("?[2J?X.EXE")) << shown(r.out);
}

// --- The shipped stub takes nothing from outside ---------------------------

TEST(E2eStartup, ShippedStubIgnoresArgumentsAndEnvironment)
{
    scratch s;
    s.install(self_extractor(archive_of(two_members()), SELF), SELF);
    run_options o;
    o.args = {"-h", "--free-memory=1", "B.TXT", "/"};
    o.free_memory = 1; // would end the test build's run at once
    o.env = {std::string(ENV_ALLOC_FAIL_AFTER) + "=0"};
    run_result r = s.run(o);
    EXPECT_TRUE(r.ended_with_1());
    EXPECT_EQ(r.out_text(), two_members_text()) << shown(r.out);
    EXPECT_EQ(s.files().size(), 2u);
}

TEST(E2eStartup, ShippedStubHoldsNoEnvironmentLookup)
{
    const bytes &stub = stub_image(STUB);
    std::string image = to_string(stub);
    EXPECT_EQ(image.find("SFX_TEST"), std::string::npos);
#ifndef SFX_E2E_SANITIZED
    // The sanitizer runtime brings its own lookups; the plain stub has none.
    EXPECT_EQ(image.find("getenv"), std::string::npos);
#endif
    // The test build does, which is what tells them apart.
    EXPECT_NE(to_string(stub_image(STUB_TESTMEM)).find("SFX_TEST_FREE_MEMORY"), std::string::npos);
}

// --- The patch area ---------------------------------------------------------

TEST(E2ePatchArea, MarkerOccursOnceAndTheBuiltStubHoldsOffsetZeroAndNoName)
{
    for (const char *program : {STUB, STUB_TESTMEM}) {
        SCOPED_TRACE(program);
        const bytes &stub = stub_image(program);
        const std::string marker = "sfxstub-patch-v1";
        std::string image = to_string(stub);
        size_t first = image.find(marker);
        ASSERT_NE(first, std::string::npos);
        EXPECT_EQ(image.find(marker, first + 1), std::string::npos);
        EXPECT_EQ(patch_area_at(stub), static_cast<long>(first));
        ASSERT_LE(first + 16 + 4 + 13, stub.size());
        for (size_t i = first + 16; i < first + 16 + 4 + 13; i++)
            EXPECT_EQ(stub[i], 0) << "byte " << i - first << " of the area";
    }
}

TEST(E2ePatchArea, AStubWithoutAnArchiveNameSaysWhatItIs)
{
    // The stub as built and installed, or any copy whose area holds no
    // name (an archive offset without a name included): nothing is opened.
    for (bool with_offset : {false, true}) {
        SCOPED_TRACE(with_offset ? "offset, no name" : "as built");
        scratch s;
        bytes stub = stub_image(STUB);
        if (with_offset) {
            stub = patched(stub, static_cast<uint32_t>(stub.size()), "");
            bytes a = archive_of(two_members());
            stub.insert(stub.end(), a.begin(), a.end());
        }
        s.install(stub, SELF);
        run_result r = s.run();
        EXPECT_TRUE(r.ended_with_1()) << r.status << " " << r.err;
        EXPECT_EQ(r.out_text(), NO_ARCHIVE_LINE) << shown(r.out);
        EXPECT_TRUE(s.files().empty());
    }
}

TEST(E2ePatchArea, OffsetZeroReadsTheStubsOwnFirstByteAsAHeader)
{
    scratch s;
    bytes sfx = patched(stub_image(STUB), 0, SELF);
    bytes a = archive_of(two_members());
    sfx.insert(sfx.end(), a.begin(), a.end());
    s.install(sfx, SELF);
    run_result r = s.run();
    EXPECT_TRUE(r.ended_with_1());
    EXPECT_EQ(r.out_text(), banner(SELF) + fatal_text("ARCfile corrupt!")) << shown(r.out);
}

TEST(E2ePatchArea, PatchedCopiesFollowTheirOwnOffsetAndName)
{
    // One file holding two archives; two copies of the stub patched to
    // different offsets and names each find their own.
    const bytes &stub = stub_image(STUB);
    bytes first = archive_of({stored("FIRST.TXT", "one\n")});
    bytes second = archive_of({stored("SECOND.TXT", "two\n"), stored("THIRD.TXT", "three\n")});
    const uint32_t at_first = static_cast<uint32_t>(stub.size() + 7);
    const uint32_t at_second = static_cast<uint32_t>(at_first + first.size() + 100);

    struct copy {
        std::string name;
        uint32_t offset;
        std::string expected;
        std::vector<std::string> files;
    };
    const copy copies[] = {
        {"FIRST.EXE", at_first, banner("FIRST.EXE") + finished("FIRST.TXT"), {"FIRST.TXT"}},
        {"LONGNAME.EXE", at_second, banner("LONGNAME.EXE") + finished("SECOND.TXT") + finished("THIRD.TXT"),
         {"SECOND.TXT", "THIRD.TXT"}},
    };
    for (const copy &c : copies) {
        SCOPED_TRACE(c.name);
        bytes sfx = patched(stub, c.offset, c.name);
        // Only the two fields differ from the stub as built.
        long at = patch_area_at(stub);
        for (size_t i = 0; i < stub.size(); i++) {
            if (stub[i] != sfx[i]) {
                EXPECT_TRUE(i >= static_cast<size_t>(at) + 16 && i < static_cast<size_t>(at) + 33) << i;
            }
        }
        sfx.resize(at_first, 'J');
        sfx.insert(sfx.end(), first.begin(), first.end());
        sfx.resize(at_second, 0x1A);
        sfx.insert(sfx.end(), second.begin(), second.end());
        scratch s;
        s.install(sfx, c.name);
        run_result r = s.run();
        EXPECT_TRUE(r.ended_with_1());
        EXPECT_EQ(r.out_text(), c.expected) << shown(r.out);
        listing f = s.files();
        EXPECT_EQ(f.size(), c.files.size());
        for (const std::string &n : c.files)
            EXPECT_EQ(f.count(n), 1u) << n;
    }
}

TEST(E2eStartup, ArchiveOfOnlyTheEndMarkerShowsOnlyTheBanner)
{
    scratch s;
    s.install(self_extractor(archive_of({}), SELF), SELF);
    run_result r = s.run();
    EXPECT_TRUE(r.ended_with_1());
    EXPECT_EQ(r.out_text(), banner(SELF)) << shown(r.out);
    EXPECT_TRUE(s.files().empty());
}

} // namespace
