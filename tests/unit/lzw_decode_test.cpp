// The LZW decoder of methods 8 and 9 on hand-built code streams: the code
// reader's chunks, the table, the width, clears, the width byte, cut-off
// and damaged data.
#include <gtest/gtest.h>

#include "decode/decoders.h"
#include "decode/lzw.h"
#include "decode/progress.h"
#include "decode/rle.h"
#include "tests/unit/lzw_test_support.h"

namespace {

const std::string DOTS = ".....\b\b\b\b\b";

decode_result decode9(const bytes &packed, int32_t size)
{
    return run_decoder(packed, [&] { return lzw_decode(size, DECODER_LZW13); });
}
decode_result decode9(const bytes &packed)
{
    return decode9(packed, static_cast<int32_t>(packed.size()));
}

decode_result decode8(uint8_t width_byte, const bytes &codes)
{
    bytes packed(codes.size() + 1);
    packed[0] = width_byte;
    std::copy(codes.begin(), codes.end(), packed.begin() + 1);
    return run_decoder(packed, [&] { return lzw_decode(static_cast<int32_t>(packed.size()), DECODER_LZW_RLE); });
}

bytes str(const char *s) { return bytes(s, s + strlen(s)); }

struct stream_case {
    const char *what;
    bytes packed;
    bytes expected;
};

TEST(LzwDecode, HandBuiltStreams)
{
    fake_reset();
    const stream_case cases[] = {
        {"the first code is a literal and makes no entry; the first entry is 257",
         code_stream().codes({'A', 'B', 257}).finish(), str("ABAB")},
        {"a code equal to next_code is the previous string plus its own first byte",
         code_stream().codes({'A', 257, 258}).finish(), str("AAAAAA")},
        {"only the low byte of a first code above 255 is written",
         code_stream().codes({0x141, 'B'}).finish(), str("AB")},
        {"after a clear the first entry is 256 and the next 257",
         code_stream().codes({'A', 'B'}).clear().codes({'C', 'D', 257}).finish(), str("ABCDCD")},
        {"the code after a clear is not taken as another clear",
         code_stream().codes({'A', 'B'}).clear().codes({256, 'C'}).finish(), str("ABBBC")},
        {"a later 256 is a clear again, though slot 256 was made after the first",
         code_stream().codes({'A', 'B'}).clear().codes({'C', 'D'}).clear().codes({'E', 'F', 257}).finish(),
         str("ABCDEFEF")},
        {"entries made on slot 256 spell its string",
         code_stream().codes({'A', 'B'}).clear().codes({256, 'C', 257, 258, 259}).finish(),
         str("ABBBCBBCCBBBCC")},
        {"data ending right after a clear writes nothing more",
         code_stream().codes({'A', 'B'}).clear().finish(), str("AB")},
        {"a last short chunk yields exactly the whole codes it holds",
         code_stream().codes({'x', 'y', 'z'}).finish(), str("xyz")},
        {"a full last chunk of eight codes",
         code_stream().codes({'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}).finish(), str("abcdefgh")},
    };
    for (const stream_case &c : cases) {
        SCOPED_TRACE(c.what);
        decode_result r = decode9(c.packed);
        EXPECT_EQ(r.out, c.expected);
        EXPECT_EQ(r.crc, crc_of(c.expected));
        EXPECT_EQ(r.console, DOTS);
    }
}

// Literals L(1), L(2), ... make entry 255 + j the pair L(j-1) L(j) while the
// table has room, which lets a test name any entry and know its string. None
// is the run-length marker, so method 8 passes them through unchanged.
uint8_t lit(unsigned j)
{
    uint8_t b = static_cast<uint8_t>((j * 7 + 3) & 0xFF);
    return b == RLE_MARKER ? 0x91 : b;
}

TEST(LzwDecode, WidthGrowsTo10At512)
{
    fake_reset();
    code_stream s;
    bytes expected;
    for (unsigned j = 1; j <= 256; j++) {
        s.code(lit(j));
        expected.push_back(lit(j));
    }
    ASSERT_EQ(s.next_code, 512u);
    ASSERT_EQ(s.width, 10);
    size_t nine_bit_bytes = s.w.out.size();
    EXPECT_EQ(nine_bit_bytes, 32u * 9); // 256 codes, 32 chunks of 9 bytes
    // Entries 511 (the last 9-bit one) and 300, read as 10-bit codes.
    s.codes({511, 300});
    expected.insert(expected.end(), {lit(255), lit(256), lit(44), lit(45)});
    decode_result r = decode9(s.finish());
    EXPECT_EQ(r.out, expected);
}

TEST(LzwDecode, ThirteenBitTableFillsAt8191AndStaysAt13Bits)
{
    fake_reset();
    code_stream s(13);
    bytes expected;
    unsigned j = 1;
    for (; s.next_code < 8192; j++) {
        s.code(lit(j));
        expected.push_back(lit(j));
    }
    ASSERT_EQ(s.width, 13);
    // Entry 8191 was the last made; literals after it make none, so it and
    // the entries before still spell what they did, at 13 bits.
    const unsigned last_j = 8191 - 255;
    for (int k = 0; k < 20; k++) {
        s.code(lit(j));
        expected.push_back(lit(j++));
    }
    s.codes({8191, 257});
    expected.insert(expected.end(), {lit(last_j - 1), lit(last_j), lit(1), lit(2)});
    decode_result r = decode9(s.finish());
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.crc, crc_of(expected));
}

TEST(LzwDecode, MaximumWidthNineGrowsOnceToTen)
{
    fake_reset();
    code_stream s(9);
    bytes coded;
    for (unsigned j = 1; j <= 256; j++)
        s.code(lit(j)), coded.push_back(lit(j));
    ASSERT_EQ(s.width, 10);
    // 600 more codes, all at 10 bits: no entry is made beyond 511, so the
    // width never grows to 11.
    for (unsigned j = 257; j < 857; j++)
        s.code(lit(j)), coded.push_back(lit(j));
    s.code(511);
    coded.insert(coded.end(), {lit(255), lit(256)});
    // 512 is not in the table: the previous string plus its first byte.
    s.code(512);
    coded.insert(coded.end(), {lit(255), lit(256), lit(255)});
    rle_last = 0;
    decode_result r = decode8(9, s.finish());
    // Method 8 feeds the run-length stage; these bytes hold no marker.
    for (uint8_t b : coded)
        ASSERT_NE(b, RLE_MARKER);
    EXPECT_EQ(r.out, coded);
}

TEST(LzwDecode, MaximumWidthEightOrLessMakesNoEntries)
{
    fake_reset();
    for (uint8_t width_byte : {0, 5, 8}) {
        SCOPED_TRACE(int{width_byte});
        code_stream s(width_byte);
        bytes expected;
        for (unsigned j = 1; j <= 600; j++) {
            uint8_t b = lit(j);
            s.code(b);
            expected.push_back(b);
        }
        EXPECT_EQ(s.width, 9);
        // 257 was never made: it reads as the previous byte twice.
        s.code(257);
        expected.insert(expected.end(), 2, expected.back());
        EXPECT_EQ(decode8(width_byte, s.finish()).out, expected);
    }
}

TEST(LzwDecode, WidthByte)
{
    fake_reset();
    bytes codes = code_stream(13).codes({'a', 'b', 257}).finish();
    decode_result ok = decode8(13, codes);
    EXPECT_EQ(ok.out, str("abab"));
    EXPECT_EQ(ok.console, DOTS);

    for (uint8_t width_byte : {14, 16, 255}) {
        decode_result r = decode8(width_byte, codes);
        EXPECT_EQ(r.console, "packed with too many bits (" + std::to_string(width_byte) + ")");
        EXPECT_TRUE(r.out.empty());
        EXPECT_EQ(r.crc, 0);
        EXPECT_EQ(r.in_pos, 1); // the width byte only
    }
}

TEST(LzwDecode, NoPackedData)
{
    fake_reset();
    bytes codes = code_stream().codes({'a', 'b'}).finish();
    struct empty_case {
        const char *what;
        bool method9;
        bytes file;
        int32_t size;
        int64_t read;
    };
    bytes with_width{12};
    with_width.insert(with_width.end(), codes.begin(), codes.end());
    const empty_case cases[] = {
        {"method 9, packed size 0", true, codes, 0, 0},
        {"method 9, negative packed size", true, codes, -5, 0},
        {"method 9, hostile packed size", true, codes, INT32_MIN, 0},
        {"method 9, file ends before the first code", true, {}, 100, 0},
        {"method 8, packed size 0 reads no width byte", false, with_width, 0, 0},
        {"method 8, negative packed size", false, with_width, -1, 0},
        {"method 8, nothing after the width byte", false, with_width, 1, 1},
        {"method 8, file ends at once", false, {}, 10, 0},
    };
    for (const empty_case &c : cases) {
        SCOPED_TRACE(c.what);
        const method_decoder decoder = c.method9 ? DECODER_LZW13 : DECODER_LZW_RLE;
        decode_result r = run_decoder(c.file, [&] { return lzw_decode(c.size, decoder); });
        EXPECT_TRUE(r.out.empty());
        EXPECT_EQ(r.crc, 0);
        EXPECT_EQ(r.console, DOTS);
        EXPECT_EQ(r.in_pos, c.read);
    }
}

TEST(LzwGetcode, ChunksAndTheEndOfTheData)
{
    fake_reset();
    // Three 9-bit codes in 4 bytes, then a byte of the next member.
    bytes file = code_stream().codes({0x1AB, 0x0CD, 0x155}).finish();
    ASSERT_EQ(file.size(), 4u);
    file.push_back(0x77);
    run_decoder(file, [] {
        packed_left = 4;
        chunk_bit = 0;
        chunk_limit = 0;
        EXPECT_EQ(lzw_getcode(9), 0x1AB);
        EXPECT_EQ(packed_left, 0);
        EXPECT_EQ(lzw_getcode(9), 0x0CD);
        EXPECT_EQ(lzw_getcode(9), 0x155);
        // Spent, and never a byte beyond the member.
        EXPECT_EQ(lzw_getcode(9), -1);
        EXPECT_EQ(lzw_getcode(9), -1);
        EXPECT_EQ(bs_tell(&arc_in), 4);
        return uint16_t{0};
    });
}

TEST(LzwDecode, CutOffDataDecodesWhatArrived)
{
    fake_reset();
    bytes packed = code_stream().codes({'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'}).finish();
    ASSERT_EQ(packed.size(), 9u + 3u);
    // The header claims far more than the file holds.
    decode_result r = decode9(bytes(packed.begin(), packed.begin() + 9), 5000);
    EXPECT_EQ(r.out, str("abcdefgh"));
    EXPECT_EQ(r.crc, crc_of(str("abcdefgh")));
    EXPECT_EQ(r.console, DOTS);
}

TEST(LzwDecode, ChunkShorterThanOneCodeTakesTheRestFromThePreviousChunk)
{
    fake_reset();
    // Chunk 1's bit 8 is the top bit of a first code 0x141. The file then
    // ends one byte into chunk 2, so the ninth code is 0x02 from that byte
    // with bit 8 left over from chunk 1: 258, the entry L2 L3.
    bytes packed = code_stream().codes({0x141, 'b', 'c', 'd', 'e', 'f', 'g', 'h'}).finish();
    ASSERT_EQ(packed.size(), 9u);
    packed.push_back(0x02);
    decode_result r = decode9(packed, 100);
    EXPECT_EQ(r.out, str("Abcdefghbc"));
}

TEST(LzwDecode, CodeAboveNextWithPreviousAboveNextEndsAfterOneMoreCode)
{
    fake_reset();
    // 300 is read as 'A' + 'A' (prev_code 'A' is fine) and becomes prev_code;
    // 400 then finds prev_code 300 not in the table either: one 0 byte, the
    // previous lead 'A', one more code read (from a new chunk), and the end.
    code_stream s;
    s.codes({'A', 'B', 'C', 'D', 'E', 'A', 300, 400});
    s.codes({'Z', 'Y', 'X', 'W', 'V', 'U', 'T', 'S'});
    s.codes({'R'});
    decode_result r = decode9(s.finish());
    EXPECT_EQ(r.out, (bytes{'A', 'B', 'C', 'D', 'E', 'A', 'A', 'A', 0x00, 'A'}));
    EXPECT_EQ(r.in_pos, 18); // chunk 2 was read for the one more code, not chunk 3
    EXPECT_EQ(r.console, DOTS);
}

// A code whose string would leave the entries made since the member's start
// or the last clear, or would not fit the stack, ends the member at once:
// nothing of its string, nothing more read.
TEST(LzwDecode, StringsThroughUndefinedEntriesEndTheMember)
{
    fake_reset();
    struct damage_case {
        const char *what;
        bytes packed;
        bytes written;
        int64_t read; // packed bytes consumed: up to the damaged code's chunk
    };
    std::vector<damage_case> cases;
    {
        // First code 256: prev_code names the clear's slot, never made at the
        // member's start. 257 = prev + its first byte walks into it.
        code_stream s;
        s.codes({256, 257});
        s.codes({'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'});
        cases.push_back({"slot 256 at the start", s.finish(), {0x00}, 9});
    }
    {
        // Entry 257 = (256, 'X') after a first code of 256.
        code_stream s;
        s.codes({256, 'X', 257, 'q'});
        cases.push_back({"a prefix naming slot 256 at the start", s.finish(), {0x00, 'X'}, 9});
    }
    {
        // 300 becomes prev_code while next_code is 258; entry 259 = (300, C)
        // then links to an entry not yet made.
        code_stream s;
        s.codes({'A', 'B', 300, 'C', 259, 'q'});
        cases.push_back({"a prefix above next_code", s.finish(), str("ABBBC"), 9});
    }
    {
        // The same after a clear, with entry 400 made before the clear: its
        // old contents must not be used.
        code_stream s;
        bytes written;
        for (unsigned j = 1; j <= 200; j++) {
            uint8_t b = static_cast<uint8_t>('a' + j % 26);
            s.code(b);
            written.push_back(b);
        }
        ASSERT_GT(s.next_code, 400u);
        s.clear().codes({'D', 400, 'E', 258, 'q'});
        written.insert(written.end(), {'D', 'D', 'D', 'E'});
        // 25 full chunks, the clear's padded chunk, and the chunk after it.
        cases.push_back({"an entry made only before the clear", s.finish(), written, 27 * 9});
    }
    {
        // 258 above next_code 257 reads as "AA" and becomes prev_code; the
        // entry 258 made next is (258, 'B'): a link to itself. Its string
        // would be endless and must stop at the stack's end.
        code_stream s;
        s.codes({'A', 258, 'B', 258, 'q'});
        cases.push_back({"a loop of links", s.finish(), str("AAAB"), 9});
    }
    for (const damage_case &c : cases) {
        SCOPED_TRACE(c.what);
        // Extra packed bytes behind the damage, inside the member: none of
        // them may be read.
        bytes packed = c.packed;
        packed.insert(packed.end(), 300, 0x41);
        decode_result r = decode9(packed);
        EXPECT_EQ(r.out, c.written);
        EXPECT_EQ(r.crc, crc_of(c.written));
        // The meter is finished as at every end, after the steps for
        // what was read.
        EXPECT_EQ(r.console, meter_line(static_cast<int32_t>(packed.size()), c.read));
        EXPECT_EQ(r.in_pos, c.read);
    }
}

TEST(LzwDecode, LongestStringsFitTheStack)
{
    fake_reset();
    // KwKwK again and again builds one string per entry, each one byte
    // longer: 257 = "aa", 258 = "aaa", ..., 8191 = 7936 bytes. All of them
    // are legal and must be written in full.
    code_stream s(13);
    s.code('a');
    size_t total = 1;
    for (unsigned c = 257; c < 8192; c++) {
        s.code(c);
        total += c - 255;
    }
    s.code(8191);
    total += 8191 - 255;
    decode_result r = decode9(s.finish());
    EXPECT_EQ(r.out, bytes(total, 'a'));
}

TEST(LzwDecode, Method8RunLengthStateBetweenMembers)
{
    fake_reset();
    // A member whose coded bytes end on a marker leaves nothing pending: the
    // next member's first byte is data, not a count.
    decode_result first = decode8(12, code_stream(12).codes({'Q', RLE_MARKER}).finish());
    EXPECT_EQ(first.out, str("Q"));
    decode_result second = decode8(12, code_stream(12).codes({0x05, 'z'}).finish());
    EXPECT_EQ(second.out, (bytes{0x05, 'z'}));
    // The last ordinary byte does carry over: 'z' repeated by a leading count.
    decode_result third = decode8(12, code_stream(12).codes({RLE_MARKER, 0x04}).finish());
    EXPECT_EQ(third.out, str("zzz"));
    EXPECT_EQ(third.crc, crc_of(str("zzz")));
}

} // namespace
