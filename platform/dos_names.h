// Which plain file names DOS keeps as names of files of their own.
//
// Kept apart from the calls so that the rule can be checked on any host,
// and so that sfxmake builds no file for DOS that the stub would refuse.
// The names reaching here are already plain (no directory part, no control
// byte): what is refused here is what DOS would take for something else.
//  - Device names, in any case, with any extension: CON, PRN, AUX, NUL,
//    COM1-COM9, LPT1-LPT9, CLOCK$. DOS takes the part before the dot for
//    the device, so CON.TXT is the console.
//  - A name not of the 8.3 form (one to eight characters, then a dot and one
//    to three more, or nothing): DOS would cut a longer part short, or drop
//    a final dot, and make the file under another name than the one shown.
//  - The characters DOS does not allow in a name: " * + , / : ; < = > ? [ \ ]
//    | and the blank.
#pragma once

#include <stdint.h>

// An 8.3 name: at most 8 characters, a dot and at most 3 more.
constexpr unsigned DOS_NAME_BASE_MAX = 8;
constexpr unsigned DOS_NAME_EXT_MAX = 3;

// The characters DOS does not allow in a name.
inline constexpr char DOS_NAME_FORBIDDEN[] = "\"*+,/:;<=>?[\\]| ";

constexpr bool dos_name_forbidden(char c)
{
    for (const char *f = DOS_NAME_FORBIDDEN; *f != '\0'; f++)
        if (c == *f)
            return true;
    return false;
}

namespace dos_names_detail {

constexpr unsigned BASE_MAX = DOS_NAME_BASE_MAX;
constexpr unsigned EXT_MAX = DOS_NAME_EXT_MAX;

constexpr uint8_t upper(uint8_t c)
{
    return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A') : c;
}

constexpr bool base_is(const char *name, unsigned base, const char *device)
{
    unsigned i = 0;
    for (; device[i] != '\0'; i++)
        if (i >= base || upper(static_cast<uint8_t>(name[i])) != static_cast<uint8_t>(device[i]))
            return false;
    return i == base;
}

constexpr bool is_device(const char *name, unsigned base)
{
    constexpr const char *PLAIN[] = {"CON", "PRN", "AUX", "NUL", "CLOCK$"};
    for (const char *d : PLAIN)
        if (base_is(name, base, d))
            return true;
    if (base == 4 && (base_is(name, 3, "COM") || base_is(name, 3, "LPT")))
        return name[3] >= '1' && name[3] <= '9';
    return false;
}

} // namespace dos_names_detail

// The rule in words, for sfxmake's refusals.
inline constexpr char DOS_NAME_RULE[] =
    "DOS takes one 8.3 name (up to 8 characters, a dot and up to 3 more), no device name "
    "(CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, CLOCK$) and none of \" * + , / : ; < = > ? [ \\ ] | or a blank";

constexpr bool dos_name_allowed(const char *name, unsigned len)
{
    using namespace dos_names_detail;
    unsigned base = 0;
    while (base < len && name[base] != '.')
        base++;
    const unsigned ext = base < len ? len - base - 1 : 0;
    if (base == 0 || base > BASE_MAX || (base < len && (ext == 0 || ext > EXT_MAX)))
        return false;
    for (unsigned i = 0; i < len; i++)
        if ((i != base && name[i] == '.') || dos_name_forbidden(name[i]))
            return false;
    return !is_device(name, base);
}

static_assert(dos_name_allowed("README.TXT", 10) && dos_name_allowed("a", 1) && !dos_name_allowed("con.txt", 7)
              && !dos_name_allowed("LONGNAME1.C", 11) && !dos_name_allowed("A.B.C", 5)
              && !dos_name_allowed("A.", 2) && dos_name_allowed("COM10", 5) && !dos_name_allowed("lpt9", 4));
