// The PC character set's table against the C library's own converter (a
// table that is not ours), both ways: every byte 0x80-0xFF to UTF-8 as the
// consoles and file layers write it, and back as sfxmake reads host names.
#include <iconv.h>

#include <string>

#include <gtest/gtest.h>

#include "maker/names.h"
#include "platform/cp437.h"

namespace {

std::string libc_utf8_of(uint8_t byte)
{
    iconv_t cd = iconv_open("UTF-8", "CP437");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        ADD_FAILURE() << "iconv has no CP437";
        return "";
    }
    char in = static_cast<char>(byte), out[8];
    char *src = &in, *dst = out;
    size_t src_left = 1, dst_left = sizeof out;
    EXPECT_NE(iconv(cd, &src, &src_left, &dst, &dst_left), static_cast<size_t>(-1));
    iconv_close(cd);
    return std::string(out, sizeof out - dst_left);
}

TEST(Cp437, EveryHighByteMatchesTheCLibraryBothWays)
{
    for (unsigned b = CP437_HIGH_FIRST; b <= 0xFF; b++) {
        SCOPED_TRACE(b);
        const std::string utf8 = libc_utf8_of(static_cast<uint8_t>(b));
        char mine[CP437_UTF8_MAX];
        EXPECT_EQ(std::string(mine, cp437_put_utf8(static_cast<uint8_t>(b), mine)), utf8);
        EXPECT_EQ(cp437_from_unicode(cp437_to_unicode(static_cast<uint8_t>(b))), static_cast<int>(b));
        std::string back, why;
        ASSERT_TRUE(utf8_to_cp437("A" + utf8 + ".TXT", &back, &why)) << why;
        EXPECT_EQ(back, std::string("A") + static_cast<char>(b) + ".TXT");
        const char name[] = {'A', static_cast<char>(b), '\0'};
        EXPECT_EQ(utf8_of_cp437(name, sizeof name), "A" + utf8);
    }
}

TEST(Cp437, Utf8TheNameCannotHoldIsNamed)
{
    struct {
        std::string in, why;
    } cases[] = {
        {"\u20ac", "code page 437 has no '\u20ac' (U+20AC)"},
        {"x\U0001F600", "code page 437 has no '\U0001F600' (U+1F600)"},
        {"ab\xC3", "it is not valid UTF-8 (byte 3)"},          // cut short
        {"\xC0\xAF", "it is not valid UTF-8 (byte 1)"},         // overlong '/'
        {"\xED\xA0\x80", "it is not valid UTF-8 (byte 1)"},     // a surrogate
        {"\xF4\x90\x80\x80", "it is not valid UTF-8 (byte 1)"}, // beyond U+10FFFF
        {"a\x80", "it is not valid UTF-8 (byte 2)"},            // a lone continuation byte
    };
    for (const auto &c : cases) {
        std::string out, why;
        EXPECT_FALSE(utf8_to_cp437(c.in, &out, &why)) << c.in;
        EXPECT_EQ(why, c.why);
    }
    // ASCII stands for itself, controls included: judging them is the
    // caller's business.
    std::string out, why;
    EXPECT_TRUE(utf8_to_cp437("a\tB~", &out, &why));
    EXPECT_EQ(out, "a\tB~");
}

} // namespace
