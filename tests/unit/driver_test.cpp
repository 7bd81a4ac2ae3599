// Start-up, the header reader and the walk, over the in-memory platform.
// Archives are put together byte by byte here, so that damaged and unusual
// layouts are as easy to write as good ones.
#include <gtest/gtest.h>

#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "driver/archive.h"
#include "driver/extract.h"
#include "driver/stub.h"
#include "maker/pack.h"
#include "stream/bstream.h"
#include "tests/support/archive_build.h"
#include "tests/support/fake_platform.h"
#include "tests/support/stub_patch.h"
#include "tests/support/data.h"

namespace {

using test_data::cat;

using bytes = std::vector<uint8_t>;

constexpr uint32_t STUB_LEN = 100; // stands in for the stub's executable
const char *const SELF = "SELF.EXE";
const std::string START = "Extracting files from SELF.EXE\n";

bytes text(const std::string &s) { return bytes(s.begin(), s.end()); }

// 25 bytes for method 1, 29 for every other.
bytes header(uint8_t method, const std::string &name, uint32_t packed, uint16_t crc,
             uint32_t unpacked)
{
    harness::member m;
    m.method = method;
    m.name = name;
    m.packed_size = packed;
    m.crc = crc;
    m.unpacked_size = unpacked;
    m.date = 0x1C2F; // 1994-01-15
    m.time = 0x6000; // 12:00:00
    return harness::header_bytes(m);
}

bytes member(uint8_t method, const std::string &name, const std::string &data)
{
    bytes d = text(data);
    bytes m = header(method, name, static_cast<uint32_t>(d.size()), crc_of(d),
                     static_cast<uint32_t>(d.size()));
    m.insert(m.end(), d.begin(), d.end());
    return m;
}

const bytes END = {0x1A, 0x00};

bytes first(bytes b, size_t n)
{
    b.resize(n);
    return b;
}

std::string ok(const std::string &name)
{
    return "Extracting " + name + " - .....\b\b\b\b\bfinished.\n";
}

bytes self_file(const bytes &archive)
{
    return cat({bytes(STUB_LEN, 'S'), archive});
}

struct run_result {
    int status;
    std::string said;
    std::map<std::string, std::string> made; // every file but SELF.EXE
};

// A self-extracting file: the stand-in stub, then `archive`.
run_result run(const bytes &archive, uint32_t offset = STUB_LEN, uint32_t free_memory = 1u << 20)
{
    fake_reset();
    fake.files[SELF].data = self_file(archive);
    fake.free_memory = free_memory;
    set_patch(offset, SELF);
    run_result r;
    r.status = fake_run(stub_run);
    r.said = fake.console;
    for (const auto &[name, f] : fake.files)
        if (name != SELF)
            r.made[name] = std::string(f.data.begin(), f.data.end());
    return r;
}

// --- start-up ------------------------------------------------------------------------

TEST(StartUp, BufferSizeForFreeMemory)
{
    struct row {
        uint32_t free;
        uint16_t size;
    } rows[] = {
        {0, 0},          {1, 0},           {2001, 0},        {2002, 1},
        {2003, 1},       {2004, 2},        {131999, 64999},  {132000, 65000},
        {132001, 65000}, {132002, 65000}, {133999, 65000}, {1u << 20, 65000},
        {0x80000000u, 65000}, {UINT32_MAX, 65000},
    };
    for (const row &r : rows)
        EXPECT_EQ(io_buf_size_for(r.free), r.size) << r.free;
}

TEST(StartUp, OutcomesOfSizingAllocationAndOpen)
{
    const bytes arc = cat({member(2, "A", "hello"), member(1, "B", "world!"), END});
    const std::string NO_BUFFERS = "\nunable to allocate buffers\n";
    const std::string EXTRACTED = START + ok("A") + ok("B");
    struct row {
        const char *what;
        uint32_t free;
        unsigned allocs; // allocations that succeed
        const char *self_name;
        std::string said;
        uint16_t size; // io_buf_size afterwards; 0: not checked
    } rows[] = {
        {"no free memory", 0, UINT32_MAX, SELF, NO_BUFFERS, 0},
        {"one byte short", 2001, UINT32_MAX, SELF, NO_BUFFERS, 0},
        {"first allocation fails", 1u << 20, 0, SELF, NO_BUFFERS, 0},
        {"second allocation fails", 1u << 20, 1, SELF, NO_BUFFERS, 0},
        {"just enough: one-byte buffers", 2002, UINT32_MAX, SELF, EXTRACTED, 1},
        {"below the cap", 131999, UINT32_MAX, SELF, EXTRACTED, 64999},
        {"at the cap", 132000, UINT32_MAX, SELF, EXTRACTED, 65000},
        {"all the memory there is", UINT32_MAX, UINT32_MAX, SELF, EXTRACTED, 65000},
        {"own file under another name", 1u << 20, UINT32_MAX, "OTHER.EXE",
         "Could not open OTHER.EXE\nThis file runs only under the name OTHER.EXE, from the directory that holds it.\n",
         0},
        {"no name: the stub as built", 1u << 20, UINT32_MAX, "",
         "This is the extractor stub of self-extracting files; sfxmake builds them.\n", 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        fake_reset();
        fake.files[SELF].data = self_file(arc);
        fake.free_memory = r.free;
        fake.alloc_fail_after = r.allocs;
        set_patch(STUB_LEN, r.self_name);
        EXPECT_EQ(fake_run(stub_run), 1);
        EXPECT_EQ(fake.console, r.said);
        if (r.said == NO_BUFFERS) { // nothing else was tried
            EXPECT_EQ(fake.counts.opens, 0u);
        }
        if (r.size != 0) {
            EXPECT_EQ(io_buf_size, r.size);
            EXPECT_EQ(std::string(fake.files["A"].data.begin(), fake.files["A"].data.end()), "hello");
            EXPECT_EQ(std::string(fake.files["B"].data.begin(), fake.files["B"].data.end()), "world!");
        }
    }
}

// --- read_header on its own ------------------------------------------------------------

struct header_result {
    int status;  // -1: returned; 1: ended the run
    int ret;     // what read_header returned
    std::string said;
    int64_t tell; // arc_in's position afterwards
    arc_header h;
};

// read_header on `file` with arc_in positioned at `at`.
header_result read_one(const bytes &file, int64_t at, uint16_t size)
{
    fake_reset();
    fake.files["ARC"].data = file;
    bytes buf(size);
    arc_in.handle = fake_open("ARC");
    bs_init(&arc_in, buf.data(), size);
    bs_seek(&arc_in, at, BS_SEEK_SET);
    header_result r{};
    r.ret = -1;
    r.status = fake_run([&] { r.ret = read_header(&r.h); });
    r.said = fake.console;
    r.tell = bs_tell(&arc_in);
    arc_in.handle = PLAT_NO_FILE;
    return r;
}

struct header_case {
    std::string what;
    bytes file;
    int64_t at;
    int ret;               // 0 or 1; -1: the run ends
    std::string said;      // console when the run ends
    int64_t tell;          // after a return of 0
};

std::vector<header_case> header_cases()
{
    const std::string BANG = "\nARCfile corrupt!\n", DOT = "\nARCfile corrupt.\n";
    const bytes m2 = header(2, "M2", 0x01020304, 0xBEEF, 0x0A0B0C0D);
    const bytes m1 = header(1, "M1", 0x01020304, 0xBEEF, 0);
    std::vector<header_case> c = {
        {"empty file", {}, 0, 1, "", 0},
        {"position at the end", m2, 29, 1, "", 0},
        {"position beyond the end", m2, 1000, 1, "", 0},
        {"end marker alone", END, 0, 1, "", 0},
        {"one byte, the marker", {0x1A}, 0, -1, BANG, 0},
        {"one byte, something else", {0x00}, 0, -1, BANG, 0},
        {"method-2 header", m2, 0, 0, "", 29},
        {"method-2 header behind other bytes", cat({bytes(7, 'S'), m2}), 7, 0, "", 36},
        {"method-1 header of 25 bytes at the end", m1, 0, 0, "", 25},
        {"method-255 header: refusing it is extraction's business",
         header(255, "X", 0, 0, 0), 0, 0, "", 29},
        {"no marker at a full header's place", cat({{0x1B}, bytes(m2.begin() + 1, m2.end())}),
         0, -1, BANG, 0},
    };
    for (unsigned n = 25; n <= 28; n++)
        c.push_back({"method-2 header cut to " + std::to_string(n), first(m2, n), 0, -1, DOT, 0});
    for (unsigned n = 2; n <= 24; n++) {
        bytes filler(n - 2, 'Z');
        std::string at = " with " + std::to_string(n) + " bytes left";
        c.push_back({"end marker" + at, cat({END, filler}), 0, 1, "", 0});
        c.push_back({"marker, method 2" + at, cat({{0x1A, 0x02}, filler}), 0, -1, DOT, 0});
        c.push_back({"marker, method 1" + at, cat({{0x1A, 0x01}, filler}), 0, -1, DOT, 0});
        c.push_back({"marker, method 0x80" + at, cat({{0x1A, 0x80}, filler}), 0, -1, DOT, 0});
        c.push_back({"no marker" + at, cat({{'Z', 0x00}, filler}), 0, -1, BANG, 0});
    }
    return c;
}

TEST(ReadHeader, EndsDamageAndHeaders)
{
    // Buffers of 1 and 7 bytes take the header straight into it; 64 through
    // the buffer.
    for (const header_case &c : header_cases()) {
        for (uint16_t size : {uint16_t{1}, uint16_t{7}, uint16_t{64}}) {
            SCOPED_TRACE(::testing::Message() << c.what << ", buffer " << size);
            header_result r = read_one(c.file, c.at, size);
            if (c.ret < 0) {
                EXPECT_EQ(r.status, 1);
                EXPECT_EQ(r.said, c.said);
                continue;
            }
            EXPECT_EQ(r.status, -1);
            EXPECT_EQ(r.ret, c.ret);
            EXPECT_EQ(r.said, "");
            if (c.ret == 0) {
                EXPECT_EQ(r.tell, c.tell); // on the first packed byte
                EXPECT_EQ(r.h.raw[0], 0x1A);
            } else {
                EXPECT_EQ(hdr_method(r.h), METHOD_END); // reads as an end marker
            }
        }
    }
}

TEST(ReadHeader, FieldsOfBothHeaderLengths)
{
    header_result r = read_one(header(2, "M2", 0x01020304, 0xBEEF, 0x0A0B0C0D), 0, 64);
    ASSERT_EQ(r.ret, 0);
    EXPECT_STREQ(hdr_name(r.h), "M2");
    EXPECT_EQ(hdr_packed_size(r.h), 0x01020304u);
    EXPECT_EQ(hdr_unpacked_size(r.h), 0x0A0B0C0Du);
    EXPECT_EQ(hdr_crc(r.h), 0xBEEF);
    EXPECT_EQ(hdr_date(r.h), 0x1C2F);
    EXPECT_EQ(hdr_time(r.h), 0x6000);

    // Method 1 has no unpacked size in the file: it is the packed size. The
    // four bytes behind the header are the member's, not the header's.
    bytes f = cat({header(1, "M1", 0x01020304, 0xBEEF, 0), text("DATA")});
    r = read_one(f, 0, 64);
    ASSERT_EQ(r.ret, 0);
    EXPECT_EQ(hdr_unpacked_size(r.h), 0x01020304u);
    EXPECT_EQ(r.tell, 25);
}

TEST(ReadHeader, AtOrBeyondTheEndNothingIsRead)
{
    const bytes m2 = header(2, "M2", 0, 0, 0);
    for (int64_t at : {29, 30, 1000}) {
        header_result r = read_one(m2, at, 64);
        EXPECT_EQ(r.ret, 1) << at;
        EXPECT_EQ(fake.counts.reads, 0u) << at;
    }
}

TEST(ReadHeader, NoOpenFileEndsTheArchive)
{
    fake_reset();
    arc_in.handle = PLAT_NO_FILE;
    arc_header h;
    h.raw[1] = 7;
    EXPECT_EQ(read_header(&h), 1);
    EXPECT_EQ(h.raw[0], 0x1A);
    EXPECT_EQ(hdr_method(h), METHOD_END);
    EXPECT_EQ(fake.counts.reads, 0u);
}

// --- the walk ----------------------------------------------------------------------------

TEST(Walk, ArchivesAndTheirEnds)
{
    const bytes A = member(2, "A", "hi");
    struct row {
        const char *what;
        bytes archive;
        std::string said; // after the start-up line
        std::map<std::string, std::string> made;
    } rows[] = {
        {"only the end marker", END, "", {}},
        {"nothing at all", {}, "", {}},
        {"no end marker", A, ok("A"), {{"A", "hi"}}},
        {"both header lengths", cat({A, member(1, "B", "xyz"), END}), ok("A") + ok("B"),
         {{"A", "hi"}, {"B", "xyz"}}},
        {"packed size beyond the end",
         cat({header(2, "A", 100, crc_of(text("abc")), 100), text("abc")}), ok("A"),
         {{"A", "abc"}}},
        {"stray marker byte", cat({A, {0x1A}}), ok("A") + "\nARCfile corrupt!\n", {{"A", "hi"}}},
        {"stray zero byte", cat({A, {0x00}}), ok("A") + "\nARCfile corrupt!\n", {{"A", "hi"}}},
        {"stray other byte", cat({A, {'x'}}), ok("A") + "\nARCfile corrupt!\n", {{"A", "hi"}}},
        {"first header without marker", cat({{'M', 'Z'}, A}), "\nARCfile corrupt!\n", {}},
        {"method-1 header exactly at the end", cat({A, header(1, "B", 10, 0, 0)}),
         ok("A") + ok("B"), {{"A", "hi"}, {"B", ""}}},
        {"method-2 header cut short", cat({A, first(header(2, "B", 0, 0, 0), 27)}),
         ok("A") + "\nARCfile corrupt.\n", {{"A", "hi"}}},
        {"a member behind the end marker", cat({A, END, member(2, "HIDDEN", "x"), END}), ok("A"),
         {{"A", "hi"}}},
        {"garbage behind the end marker", cat({A, END, bytes(1000, 'x')}), ok("A"),
         {{"A", "hi"}}},
        {"refused members are passed over",
         cat({member(3, "C", "ccc"), member(200, "D", "dd"), A, END}),
         "Illegal packtype in C for self-extract.\n"
         "Unable to extract Dunfamiliar packing type.\n" + ok("A"),
         {{"A", "hi"}}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        run_result got = run(r.archive);
        EXPECT_EQ(got.status, 1);
        EXPECT_EQ(got.said, START + r.said);
        EXPECT_EQ(got.made, r.made);
    }
}

TEST(Walk, TheKeyboardIsGivenTheQuestionAsItWasWritten)
{
    fake_reset();
    fake.files[SELF].data = self_file(cat({member(2, "OLD", "new"), member(2, "\x82T", "new"), END}));
    fake.files["OLD"].data = text("old");
    fake.files["\x82T"].data = text("old");
    fake.keys = "\x1by";
    set_patch(STUB_LEN, SELF);
    EXPECT_EQ(fake_run(stub_run), 1);
    const std::vector<std::string> asked = {"OLD exists.  Overwrite it? ", "\x82T exists.  Overwrite it? "};
    EXPECT_EQ(fake.questions, asked);
    // The key goes to the console's glyph call, behind the question.
    EXPECT_EQ(fake.console, START + asked[0] + "\x1b\n" + asked[1] + "y\n" + ok("\x82T"));
    EXPECT_EQ(fake.files["OLD"].data, text("old"));
}

TEST(Walk, ArchiveOffsetAtOrBeyondTheEnd)
{
    for (uint32_t offset : {STUB_LEN, STUB_LEN + 1, STUB_LEN + 1000, UINT32_MAX}) {
        SCOPED_TRACE(offset);
        run_result got = run({}, offset);
        EXPECT_EQ(got.status, 1);
        EXPECT_EQ(got.said, START);
    }
}

TEST(Walk, FirstHandleIsZeroAndStillAnOpenFile)
{
    // The fake hands out the lowest free handle, so the archive gets 0.
    run_result got = run(cat({member(2, "A", "hi"), END}));
    EXPECT_EQ(arc_in.handle, 0);
    EXPECT_EQ(got.said, START + ok("A"));
}

TEST(Walk, NextHeaderPositionDoesNotWrap)
{
    // tell + packed_size is taken in 64 bits. 0xFFFFFFE3 is 2^32 less the
    // header: in 32 bits it would lead straight back to the same header for
    // ever. Here each lands beyond the end and the walk is over; the member
    // that follows is never reached.
    const bytes after = cat({member(2, "AFTER", "x"), END});
    alarm(60); // a walk that wrapped would never end: let the alarm end it
    for (uint32_t packed : {0xFFFFFFF0u, 0xFFFFFFE3u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(packed);
        run_result got = run(cat({header(3, "BIG", packed, 0, packed), after}));
        EXPECT_EQ(got.status, 1);
        EXPECT_EQ(got.said, START + "Illegal packtype in BIG for self-extract.\n");
        EXPECT_TRUE(got.made.empty());
    }
    // A stored member of that size copies what is there and ends the walk.
    run_result got = run(cat({header(2, "BIG", 0xFFFFFFF0u, crc_of(after), 0), after}));
    EXPECT_EQ(got.said, START + ok("BIG"));
    EXPECT_EQ(got.made["BIG"], std::string(after.begin(), after.end()));
    alarm(0);
}

TEST(Walk, ArchiveInsideOneBufferIsReadOnce)
{
    // Each next header lies inside the buffer already read: the seeks cost
    // nothing. One read fills the buffer, one more finds the end behind the
    // marker; the only move is to archive_offset.
    run_result got = run(cat({member(2, "A", "aa"), member(1, "B", "b"), member(3, "C", "c"),
                              member(2, "D", "dddd"), END}));
    EXPECT_EQ(got.said, START + ok("A") + ok("B") + "Illegal packtype in C for self-extract.\n"
                            + ok("D"));
    EXPECT_EQ(fake.counts.reads, 2u);
    EXPECT_EQ(fake.counts.seeks, 1u);
}

// Members as the maker packs them: extracted and dated from their headers.
TEST(Walk, StoredMembersAreExtractedAndDated)
{
    fake_reset();
    byte_vec arc(100, 'S'); // stands in for the stub
    append_member(&arc, make_member("A.TXT", byte_vec{'h', 'i'}, 2, 0x5A21, 0x6000));
    append_member(&arc, make_member("B.TXT", byte_vec{'x'}, 1, 0x5A22, 0x6001));
    append_end(&arc);
    fake.files["SELF.EXE"].data = arc;
    set_patch(100, "SELF.EXE");
    int status = fake_run(stub_run);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(fake.console, "Extracting files from SELF.EXE\n"
                            "Extracting A.TXT - .....\b\b\b\b\bfinished.\n"
                            "Extracting B.TXT - .....\b\b\b\b\bfinished.\n");
    EXPECT_EQ(fake.files["A.TXT"].data, (byte_vec{'h', 'i'}));
    EXPECT_EQ(fake.files["B.TXT"].dos_date, 0x5A22);
}

// Every method number against the decoder the format names: those without
// one are decoded by nothing, whatever their number, and touch neither file.
TEST(Unpack, AMethodWithoutADecoderReadsAndWritesNothing)
{
    const bytes packed = text("\x1A\x0A packed bytes that no decoder may take");
    for (unsigned m = 0; m <= 255; m++) {
        if (method_served(static_cast<uint8_t>(m)))
            continue;
        SCOPED_TRACE(m);
        fake_reset();
        fake.files["ARC"].data = packed;
        bytes in(64), out(64);
        arc_in.handle = fake_open("ARC");
        bs_init(&arc_in, in.data(), static_cast<uint16_t>(in.size()));
        out_file.handle = plat_create("OUT", PLAT_NO_FILE, true);
        bs_init(&out_file, out.data(), static_cast<uint16_t>(out.size()));
        uint16_t crc = 1;
        EXPECT_EQ(fake_run([&] { crc = unpack_member(static_cast<uint8_t>(m), packed.size()); }), -1);
        bs_flush(&out_file);
        EXPECT_EQ(crc, 0);
        EXPECT_EQ(bs_tell(&arc_in), 0);
        EXPECT_TRUE(fake.files["OUT"].data.empty());
        EXPECT_EQ(fake.console, "");
        arc_in.handle = out_file.handle = PLAT_NO_FILE;
    }
    // And the served ones are exactly the format's.
    for (unsigned m = 0; m <= 255; m++)
        EXPECT_EQ(method_served(static_cast<uint8_t>(m)), m == 1 || m == 2 || m == 8 || m == 9 || m == 10) << m;
}

} // namespace
