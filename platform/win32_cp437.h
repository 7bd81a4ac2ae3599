// Code page 437 and UTF-16, for the Win32 layer: member names become the
// names DOS would have shown, and console bytes the glyphs it would have
// drawn, whatever code pages the system is set to. The page itself is
// platform/cp437.h; every code point of it fits one UTF-16 unit.
#pragma once

#include <stdint.h>

#include "platform/cp437.h"

inline wchar_t cp437_to_wide(uint8_t c)
{
    return static_cast<wchar_t>(cp437_to_unicode(c));
}

// The byte of a UTF-16 unit, or `none` when the page has no such character.
inline uint8_t cp437_from_wide(wchar_t w, uint8_t none)
{
    int c = cp437_from_unicode(static_cast<uint32_t>(w));
    return c < 0 ? none : static_cast<uint8_t>(c);
}
