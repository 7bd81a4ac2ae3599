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

TEST(Cp437, EveryByteHasAGlyphThatIsNoControlCharacter)
{
    // What the PC screen drew for 0x00-0x1F and 0x7F, as a chart of the
    // character set shows them (0x00 as a blank); every other byte is its
    // character.
    const std::string low[] = {" ", "\u263A", "\u263B", "\u2665", "\u2666", "\u2663", "\u2660", "\u2022",
                               "\u25D8", "\u25CB", "\u25D9", "\u2642", "\u2640", "\u266A", "\u266B", "\u263C",
                               "\u25BA", "\u25C4", "\u2195", "\u203C", "\u00B6", "\u00A7", "\u25AC", "\u21A8",
                               "\u2191", "\u2193", "\u2192", "\u2190", "\u221F", "\u2194", "\u25B2", "\u25BC"};
    for (unsigned b = 0; b <= 0xFF; b++) {
        SCOPED_TRACE(b);
        char glyph[CP437_UTF8_MAX], plain[CP437_UTF8_MAX];
        const std::string g(glyph, cp437_put_glyph_utf8(static_cast<uint8_t>(b), glyph));
        const std::string p(plain, cp437_put_utf8(static_cast<uint8_t>(b), plain));
        if (b < 0x20)
            EXPECT_EQ(g, low[b]);
        else if (b == 0x7F)
            EXPECT_EQ(g, "\u2302");
        else
            EXPECT_EQ(g, p);
        const uint32_t cp = cp437_glyph(static_cast<uint8_t>(b));
        EXPECT_TRUE(cp >= 0x20 && cp != 0x7F && (cp < 0x80 || cp > 0x9F)) << cp;
        // The page as names and text carry it is unchanged: a control
        // byte there is still itself.
        if (b < 0x80) {
            EXPECT_EQ(p, std::string(1, static_cast<char>(b)));
        }
    }
}

} // namespace
