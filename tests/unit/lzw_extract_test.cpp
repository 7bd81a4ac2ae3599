// Whole runs of the stub over archives with members of the LZW methods 8
// and 9 and the adaptive LZW method 10: the files written and the console
// line of each member, meter included.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>

#include "decode/rle.h"
#include "driver/archive.h"
#include "driver/stub.h"
#include "maker/encoders.h"
#include "maker/lzw_encode.h"
#include "maker/pack.h"
#include "tests/support/stub_patch.h"
#include "tests/unit/lzw_test_support.h"
#include "tests/support/data.h"

namespace {

// Single letters for the most part, with long runs, some of the run-length
// marker, between them.
const test_data::run_shape LETTERS_AND_RUNS = {6, 'a', 1, 16, 150, 8};

constexpr uint32_t STUB_LEN = 100; // stands in for the stub's executable

int run_archive(const std::vector<member_record> &members)
{
    fake_reset();
    byte_vec arc(STUB_LEN, 'S');
    for (const member_record &m : members)
        append_member(&arc, m);
    append_end(&arc);
    fake.files["SELF.EXE"].data = arc;
    set_patch(STUB_LEN, "SELF.EXE");
    return fake_run(stub_run);
}

// A member whose packed bytes are given as they are, with the CRC of what
// they should decode to.
member_record raw_member(const std::string &name, uint8_t method, const bytes &packed,
                         const bytes &meant)
{
    member_record m;
    m.name = name;
    m.method = method;
    m.packed = packed;
    m.crc = crc_of(meant);
    m.unpacked_size = static_cast<uint32_t>(meant.size());
    m.dos_date = 0x5A21;
    m.dos_time = 0x6000;
    return m;
}

// "Extracting NAME - " and the dots that extraction writes, the meter the
// decoder draws over them for `consumed` packed bytes, then the verdict.
std::string line(const member_record &m, int64_t consumed, const char *verdict)
{
    return "Extracting " + m.name + " - .....\b\b\b\b\b" +
        meter_line(static_cast<int32_t>(m.packed.size()), consumed) + verdict + "\n";
}

TEST(LzwExtract, MembersOfBothMethodsWithTheirMeters)
{
    // Sizes chosen for packed sizes below 100, in the hundreds, and above
    // 1000 (all ten steps).
    const bytes tiny = {'h', 'i', '!', '\n'};
    bytes mid(600);
    std::mt19937 rng(1);
    for (uint8_t &b : mid)
        b = static_cast<uint8_t>('a' + rng() % 26);
    const bytes big = test_data::runs(60000, 2, LETTERS_AND_RUNS);
    std::vector<member_record> ms = {
        make_member("TINY8.TXT", tiny, METHOD_LZW_RLE, 0x5A21, 0x6000),
        make_member("MID8.BIN", mid, METHOD_LZW_RLE, 0x5A22, 0x6001),
        make_member("BIG8.BIN", big, METHOD_LZW_RLE, 0x5A23, 0x6002),
        make_member("TINY9.TXT", tiny, METHOD_LZW13, 0x5A24, 0x6003),
        make_member("MID9.BIN", mid, METHOD_LZW13, 0x5A25, 0x6004),
        make_member("BIG9.BIN", big, METHOD_LZW13, 0x5A26, 0x6005),
    };
    ASSERT_LT(ms[0].packed.size(), 100u);
    ASSERT_GT(ms[1].packed.size(), 200u);
    ASSERT_LT(ms[1].packed.size(), 1000u);
    ASSERT_GE(ms[2].packed.size(), 1000u);
    ASSERT_LT(ms[4].packed.size(), 1000u);

    EXPECT_EQ(run_archive(ms), 1);
    std::string expected = "Extracting files from SELF.EXE\n";
    for (const member_record &m : ms)
        expected += line(m, static_cast<int64_t>(m.packed.size()), "finished.");
    EXPECT_EQ(fake.console, expected);
    // Spelled out once: ten steps over five cells, and back to the first.
    EXPECT_NE(fake.console.find("Extracting BIG9.BIN - .....\b\b\b\b\b.....\b\b\b\b\b"
                                "\xDD\b\xDB\xDD\b\xDB\xDD\b\xDB\xDD\b\xDB\xDD\b\xDB"
                                "\b\b\b\b\bfinished.\n"),
              std::string::npos);
    const bytes *data[] = {&tiny, &mid, &big, &tiny, &mid, &big};
    for (size_t i = 0; i < ms.size(); i++) {
        SCOPED_TRACE(ms[i].name);
        EXPECT_EQ(fake.files[ms[i].name].data, *data[i]);
        EXPECT_EQ(fake.files[ms[i].name].dos_date, ms[i].dos_date);
    }
}

TEST(LzwExtract, RefusedWidthAndDamagedDataShowOnlyInTheVerdict)
{
    const bytes ok = test_data::runs(3000, 3, LETTERS_AND_RUNS);
    // A width byte of 14 before otherwise good codes.
    bytes wide = lzw_encode(rle_encode(ok), false, 12);
    wide[0] = 14;
    // A first code of 256 followed by 257, which would spell the never-made
    // slot 256: damaged in its first chunk.
    code_stream bad;
    bad.codes({256, 257, 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'});
    std::vector<member_record> ms = {
        raw_member("WIDE.BIN", METHOD_LZW_RLE, wide, ok),
        raw_member("BAD.BIN", METHOD_LZW13, bad.finish(), bytes(40, 'a')),
        make_member("AFTER.BIN", ok, METHOD_LZW13, 0x5A21, 0x6000),
    };
    EXPECT_EQ(run_archive(ms), 1);
    EXPECT_EQ(fake.console, "Extracting files from SELF.EXE\n"
                            "Extracting WIDE.BIN - .....\b\b\b\b\b"
                            "packed with too many bits (14)CRC mismatch, file damaged.\n"
                            "Extracting BAD.BIN - .....\b\b\b\b\b.....\b\b\b\b\b"
                            "CRC mismatch, file damaged.\n" +
                  line(ms[2], static_cast<int64_t>(ms[2].packed.size()), "finished."));
    EXPECT_TRUE(fake.files["WIDE.BIN"].data.empty());
    EXPECT_EQ(fake.files["BAD.BIN"].data, (bytes{0x00}));
    EXPECT_EQ(fake.files["AFTER.BIN"].data, ok);
}

TEST(LzwExtract, LastOrdinaryByteCarriesAcrossMembersOfARun)
{
    // The first member's run-length data ends on 'Q'; a stored member between
    // does not touch the stage; the third begins with a count that repeats
    // the 'Q'.
    const bytes first = {'a', 'b', 'Q'};
    std::vector<member_record> ms = {
        make_member("FIRST.TXT", first, METHOD_LZW_RLE, 0x5A21, 0x6000),
        make_member("STORED.TXT", bytes{'s', 't'}, METHOD_STORED, 0x5A21, 0x6000),
        raw_member("COUNT.TXT", METHOD_LZW_RLE, lzw_encode({RLE_MARKER, 0x04, 'e'}, false, 12),
                   bytes{'Q', 'Q', 'Q', 'e'}),
    };
    EXPECT_EQ(run_archive(ms), 1);
    EXPECT_EQ(fake.files["COUNT.TXT"].data, (bytes{'Q', 'Q', 'Q', 'e'}));
    EXPECT_EQ(fake.console, "Extracting files from SELF.EXE\n"
                            "Extracting FIRST.TXT - .....\b\b\b\b\b.....\b\b\b\b\bfinished.\n"
                            "Extracting STORED.TXT - .....\b\b\b\b\bfinished.\n"
                            "Extracting COUNT.TXT - .....\b\b\b\b\b.....\b\b\b\b\bfinished.\n");
}

bytes read_sample(const char *name)
{
    std::ifstream f(std::string(SFX_SAMPLES_DIR) + "/" + name, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

TEST(AlzwStub, MembersOfMethod10AreExtractedAndVerified)
{
    fake_reset();
    struct member {
        const char *name;
        bytes data;
    };
    std::vector<member> members = {
        {"POEM.TXT", read_sample("POEM.TXT")},
        {"TABLE.TXT", read_sample("TABLE.TXT")},
        {"PATTERN.BIN", read_sample("PATTERN.BIN")},
        {"EMPTY.DAT", {}},
        {"BIG.TXT", test_data::text(300000, 6)},
        {"RUNS.BIN", test_data::records(200000, 7)},
    };
    ASSERT_GT(members[0].data.size(), 100u);
    bytes arc(64, 'S');
    for (const member &m : members)
        append_member(&arc, make_member(m.name, m.data, METHOD_ALZW, 0x5A21, 0x6000));
    // Damage one member's packed bytes: the verdict must say so and the
    // walk must go on to the next member.
    member_record bad = make_member("BAD.TXT", test_data::text(5000, 8), METHOD_ALZW, 0x5A21, 0x6000);
    bad.packed[bad.packed.size() / 2] ^= 0x5A;
    append_member(&arc, bad);
    append_member(&arc, make_member("LAST.TXT", {'o', 'k'}, METHOD_ALZW, 0x5A21, 0x6000));
    append_end(&arc);
    fake.files["SELF.EXE"].data = arc;
    set_patch(64, "SELF.EXE");

    EXPECT_EQ(fake_run(stub_run), 1);
    for (const member &m : members) {
        SCOPED_TRACE(m.name);
        EXPECT_TRUE(fake.files[m.name].data == m.data);
        EXPECT_TRUE(fake.files[m.name].dated);
    }
    EXPECT_EQ(fake.files["LAST.TXT"].data, (bytes{'o', 'k'}));
    const std::string &con = fake.console;
    EXPECT_NE(con.find("Extracting POEM.TXT - .....\b\b\b\b\b"), std::string::npos);
    // A member of 1000 packed bytes or more fills all five cells and backs
    // over them before the verdict.
    EXPECT_NE(con.find("\xDD\b\xDB\xDD\b\xDB\xDD\b\xDB\xDD\b\xDB\xDD\b\xDB\b\b\b\b\bfinished.\n"),
              std::string::npos);
    EXPECT_NE(con.find("Extracting BAD.TXT - "), std::string::npos);
    EXPECT_NE(con.find("CRC mismatch, file damaged.\n"), std::string::npos);
    size_t finished = 0;
    for (size_t at = con.find("finished."); at != std::string::npos; at = con.find("finished.", at + 1))
        finished++;
    EXPECT_EQ(finished, members.size() + 1);
}

} // namespace
