// What of the DOS stub can be checked on the host: its compiler helpers
// (platform/dos_runtime.h) against the host's own arithmetic, and the names
// DOS keeps (platform/dos_names.h), which sfxmake applies too.
#include <stdint.h>

#include <random>

#include <gtest/gtest.h>

#include "platform/dos_names.h"
#include "platform/dos_runtime.h"

namespace {

// Each value in the list serves as dividend and as divisor, first unsigned, then with the same
// bits read as signed.
TEST(DosRuntime, DivisionAndTrailingZerosAgreeWithTheHost)
{
    const uint64_t edges[] = {0, 1, 2, 3, 7, 10, 100, 0xFF, 0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000,
                              0xFFFFFFFF, 0x100000000, 0x7FFFFFFFFFFFFFFF, 0x8000000000000000,
                              0xFFFFFFFFFFFFFFFF};
    // The fixed seed gives the same values on every run, so a failure can be repeated.
    std::mt19937_64 rng(21);
    std::vector<uint64_t> values(std::begin(edges), std::end(edges));
    // The random shift of 0 to 63 bits varies the magnitudes: a shift of 60 leaves a value below
    // 16.
    for (int i = 0; i < 400; i++)
        values.push_back(rng() >> (rng() % 64));
    for (uint64_t n : values) {
        for (uint64_t d : values) {
            if (d == 0)
                continue;
            // A remainder is less than its divisor, so it can't be all ones: a helper that left r
            // unwritten would fail below.
            uint64_t r = ~0ull;
            ASSERT_EQ(dos_udivmod64(n, d, &r), n / d) << n << " / " << d;
            ASSERT_EQ(r, n % d) << n << " % " << d;
            // 0xFFFFFFFFFFFFFFFF becomes -1 here, so the pairs mix signs. C++ truncates towards
            // zero: -1 / 2 is 0 and -1 % 2 is -1.
            const int64_t sn = static_cast<int64_t>(n), sd = static_cast<int64_t>(d);
            if (sn == INT64_MIN && sd == -1)
                continue; // overflows in C++ too
            ASSERT_EQ(dos_div64(sn, sd), sn / sd) << sn << " / " << sd;
            ASSERT_EQ(dos_mod64(sn, sd), sn % sd) << sn << " % " << sd;
        }
        // __builtin_ctzll is undefined for zero.
        if (n != 0) {
            ASSERT_EQ(dos_ctz64(n), __builtin_ctzll(n)) << n;
        }
    }
}

// A device name is refused in either case and with an extension, but only as the whole base: CON
// and Con.Txt fail, CONX.TXT and COM10 pass.
TEST(DosNames, EightDotThreeNamesWithoutDevicesOrForbiddenCharacters)
{
    struct {
        const char *name;
        bool kept;
    } cases[] = {
        {"README.TXT", true}, {"A", true}, {"ABCDEFGH.XYZ", true}, {"readme.txt", true}, {"COM10", true},
        {"LPT0.TXT", true}, {"CONX.TXT", true}, {"NULL", true}, {"CAF\x82.TXT", true}, {"A-B_C~1.$$$", true},
        {"CON", false}, {"con", false}, {"Con.Txt", false}, {"PRN.X", false}, {"AUX.DAT", false},
        {"NUL", false}, {"COM1", false}, {"com9.log", false}, {"LPT1", false}, {"LPT9.A", false},
        {"CLOCK$", false}, {"clock$.log", false},
        {"ABCDEFGHI.TXT", false}, {"ABCDEFGHI", false}, {"A.TEXT", false}, {"A.B.C", false}, {"A.", false},
        {".TXT", false}, {"SP ACE", false}, {"A+B", false}, {"A,B", false}, {"A;B", false}, {"A=B", false},
        {"[A]", false}, {"A|B", false}, {"A<B", false}, {"A>B", false}, {"A\"B", false}, {"A?", false},
        {"A*", false},
    };
    for (const auto &c : cases) {
        // The length passed leaves out the terminator: 10 for README.TXT.
        unsigned len = 0;
        while (c.name[len] != '\0')
            len++;
        EXPECT_EQ(dos_name_allowed(c.name, len), c.kept) << c.name;
    }
}

} // namespace
