// The maker's side of the member header: the bytes append_member writes,
// and the DOS words dos_datetime gives a file's modification time. Both are
// checked against bytes and words written out by hand here, not through
// common/format.h, so that a slip in the format's facts shows.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include "maker/pack.h"

namespace {

using bytes = std::vector<uint8_t>;

TEST(AppendMember, BothHeaderLengthsByteForByte)
{
    member_record m{"ONE.TXT", 2, {'a', 'b', 'c'}, 0xBEEF, 0x0A0B0C0D, 0x1234, 0x5678};
    bytes arc;
    append_member(&arc, m);
    const bytes want2 = {0x1A, 0x02, 'O', 'N', 'E', '.', 'T', 'X', 'T', 0, 0, 0, 0, 0, 0,
                         0x03, 0x00, 0x00, 0x00, 0x34, 0x12, 0x78, 0x56, 0xEF, 0xBE,
                         0x0D, 0x0C, 0x0B, 0x0A, 'a', 'b', 'c'};
    EXPECT_EQ(arc, want2);

    // Method 1 has no unpacked size in the file; a name of 12 bytes fills
    // the field but for its NUL.
    m.method = 1;
    m.name = "TWELVE.BYTES";
    arc.clear();
    append_member(&arc, m);
    append_end(&arc);
    const bytes want1 = {0x1A, 0x01, 'T', 'W', 'E', 'L', 'V', 'E', '.', 'B', 'Y', 'T', 'E', 'S', 0,
                         0x03, 0x00, 0x00, 0x00, 0x34, 0x12, 0x78, 0x56, 0xEF, 0xBE,
                         'a', 'b', 'c', 0x1A, 0x00};
    EXPECT_EQ(arc, want1);
}

TEST(DosDatetime, LocalFieldsClampedToTheWordsRange)
{
    const char *old = getenv("TZ");
    const std::string saved = old != nullptr ? old : "";
    setenv("TZ", "UTC0", 1);
    tzset();
    struct dos_case {
        int64_t unix_time;
        uint16_t date, time;
    };
    const dos_case cases[] = {
        // 2011-03-04 05:06:09: seconds in twos, the odd one down.
        {1299215169, (31 << 9) | (3 << 5) | 4, (5 << 11) | (6 << 5) | 4},
        {315532800, (0 << 9) | (1 << 5) | 1, 0},                    // 1980-01-01 00:00:00
        {315532799, (0 << 9) | (1 << 5) | 1, 0},                    // before it: the earliest
        {-1, (0 << 9) | (1 << 5) | 1, 0},
        {4354819199, (127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29}, // 2107-12-31 23:59:59
        {4354819200, (127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29}, // after it: the latest
    };
    for (const dos_case &c : cases) {
        SCOPED_TRACE(c.unix_time);
        uint16_t d = 0, t = 0;
        dos_datetime(c.unix_time, &d, &t);
        EXPECT_EQ(d, c.date);
        EXPECT_EQ(t, c.time);
    }
    if (old != nullptr)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

} // namespace
