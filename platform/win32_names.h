// Which plain file names Windows keeps as names of files of their own.
//
// Kept apart from the calls so that the rule can be checked on any host.
// The names reaching here are already plain (no directory part, no control
// byte): what is refused here is what the Win32 name rules would turn into
// something else.
//  - Device names, in any case, with or without an extension: CON, PRN, AUX,
//    NUL, COM1-COM9, LPT1-LPT9 (the superscript digit ² counts as a digit
//    there, as the system counts it), CONIN$, CONOUT$. The system takes the
//    part before the first dot, blanks at its end dropped, for the device.
//  - A name that ends in a dot or a space: the system drops them, so the
//    file would get another name than the one asked about.
//  - The characters < > " | ? *, wildcards and reserved in file names.
#pragma once

#include <stdint.h>

namespace win32_names_detail {

constexpr uint8_t CP437_SUPERSCRIPT_TWO = 0xFD;

constexpr uint8_t upper(uint8_t c)
{
    return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A') : c;
}

constexpr bool base_is(const char *name, unsigned len, const char *device)
{
    unsigned i = 0;
    for (; device[i] != '\0'; i++)
        if (i >= len || upper(static_cast<uint8_t>(name[i])) != static_cast<uint8_t>(device[i]))
            return false;
    return i == len;
}

// The names themselves, not pointers to them: a table of pointers would
// need fixing up wherever the image is loaded. At namespace scope, so that
// it is constant data, not a copy the function makes of it.
inline constexpr char PLAIN_DEVICES[][sizeof "CONOUT$"] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};

constexpr bool is_device(const char *name, unsigned len)
{
    unsigned base = 0;
    while (base < len && name[base] != '.')
        base++;
    while (base > 0 && name[base - 1] == ' ')
        base--;
    for (const char *d : PLAIN_DEVICES)
        if (base_is(name, base, d))
            return true;
    if (base == 4 && (base_is(name, 3, "COM") || base_is(name, 3, "LPT"))) {
        uint8_t digit = static_cast<uint8_t>(name[3]);
        return (digit >= '1' && digit <= '9') || digit == CP437_SUPERSCRIPT_TWO;
    }
    return false;
}

} // namespace win32_names_detail

constexpr bool win32_name_allowed(const char *name, unsigned len)
{
    if (len == 0 || name[len - 1] == '.' || name[len - 1] == ' ')
        return false;
    for (unsigned i = 0; i < len; i++) {
        switch (name[i]) {
        case '<': case '>': case '"': case '|': case '?': case '*':
            return false;
        default:
            break;
        }
    }
    return !win32_names_detail::is_device(name, len);
}
