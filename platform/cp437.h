// Code page 437, the PC character set: what member names and the stub's own
// stored name are written in, and what the console's bytes 0x80-0xFF stand
// for. Bytes 0x00-0x7F are ASCII; the table gives the Unicode code point of
// each byte from 0x80 to 0xFF. Every platform layer converts through this one
// table (to UTF-8 on POSIX, to UTF-16 on Windows), and so does sfxmake when
// it turns a host file name into a member name.
#pragma once

#include <stddef.h>
#include <stdint.h>

constexpr unsigned CP437_HIGH_FIRST = 0x80;
constexpr unsigned CP437_HIGH_COUNT = 128;

extern const uint16_t cp437_high[CP437_HIGH_COUNT];

// What the PC screen drew for the control bytes 0x00-0x1F (0x00 as a blank)
// and for 0x7F. Only a key's echo shows them so: in text the stub writes
// they keep their meaning (the meter's backspace), and no file name holds
// them.
constexpr unsigned CP437_LOW_COUNT = 0x20;
constexpr uint8_t CP437_DEL = 0x7F;
constexpr uint16_t CP437_DEL_GLYPH = 0x2302;
extern const uint16_t cp437_low[CP437_LOW_COUNT];

// Every code point of the page lies below U+10000: three UTF-8 bytes at most.
constexpr size_t CP437_UTF8_MAX = 3;

// The Unicode code point of one byte of the page.
inline uint32_t cp437_to_unicode(uint8_t c)
{
    return c < CP437_HIGH_FIRST ? c : cp437_high[c - CP437_HIGH_FIRST];
}

// The glyph of any byte, the control bytes' included: never a control
// character.
inline uint32_t cp437_glyph(uint8_t c)
{
    if (c < CP437_LOW_COUNT)
        return cp437_low[c];
    return c == CP437_DEL ? CP437_DEL_GLYPH : cp437_to_unicode(c);
}

// The byte of the page that stands for a code point, or -1 when the page
// has no such character. ASCII stands for itself.
int cp437_from_unicode(uint32_t cp);

// Writes one code point of the page (below U+10000) as UTF-8 into out (room
// for CP437_UTF8_MAX); returns the number of bytes written.
size_t cp437_put_code_utf8(uint32_t cp, char *out);

// Writes one byte of the page as UTF-8 into out; returns the count.
size_t cp437_put_utf8(uint8_t c, char *out);
// The same for the byte's glyph (cp437_glyph).
size_t cp437_put_glyph_utf8(uint8_t c, char *out);

// A NUL-terminated text in the page as NUL-terminated UTF-8 in out, of cap
// bytes. False, with out undefined, when it does not fit.
bool cp437_to_utf8(const char *text, char *out, size_t cap);
