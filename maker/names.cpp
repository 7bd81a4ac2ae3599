#include "maker/names.h"

#include <stdio.h>

#include "platform/cp437.h"
#include "platform/dos_names.h"

namespace {

constexpr uint32_t UNICODE_MAX = 0x10FFFF;
constexpr uint32_t SURROGATE_FIRST = 0xD800, SURROGATE_LAST = 0xDFFF;

// The code point at s[*i], strictly: no overlong forms, no surrogates,
// nothing beyond U+10FFFF. Advances *i; false on a malformed sequence.
bool next_code_point(const std::string &s, size_t *i, uint32_t *cp)
{
    unsigned char c = static_cast<unsigned char>(s[*i]);
    unsigned extra;
    uint32_t min;
    if (c < 0x80) {
        *cp = c;
        ++*i;
        return true;
    }
    if ((c & 0xE0) == 0xC0) {
        extra = 1, min = 0x80, *cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        extra = 2, min = 0x800, *cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        extra = 3, min = 0x10000, *cp = c & 0x07;
    } else {
        return false;
    }
    if (*i + extra >= s.size())
        return false;
    for (unsigned k = 1; k <= extra; k++) {
        unsigned char t = static_cast<unsigned char>(s[*i + k]);
        if ((t & 0xC0) != 0x80)
            return false;
        *cp = (*cp << 6) | (t & 0x3F);
    }
    if (*cp < min || *cp > UNICODE_MAX || (*cp >= SURROGATE_FIRST && *cp <= SURROGATE_LAST))
        return false;
    *i += extra + 1;
    return true;
}

// The small letters of code page 437 whose capitals the page also holds,
// with those capitals (u, a and o umlaut, e acute, a ring, c cedilla, ae,
// n tilde): how DOS upper-cased them.
const uint8_t CP437_CAPITALS[][2] = {
    {0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E}, {0x86, 0x8F},
    {0x87, 0x80}, {0x91, 0x92}, {0x94, 0x99}, {0xA4, 0xA5},
};

// A name's part as DOS holds it: upper case, without blanks and dots, and
// '_' for what DOS forbids, cut to max characters.
std::string dos_part(const std::string &part, size_t max)
{
    std::string upper = upper_ascii(part);
    for (char &c : upper)
        for (const auto &pair : CP437_CAPITALS)
            if (static_cast<uint8_t>(c) == pair[0])
                c = static_cast<char>(pair[1]);
    std::string out;
    for (char c : upper) {
        if (c == ' ' || c == '.')
            continue;
        out.push_back(dos_name_forbidden(c) ? '_' : c);
    }
    return out.substr(0, max);
}

} // namespace

bool utf8_to_cp437(const std::string &utf8, std::string *cp437, std::string *why)
{
    cp437->clear();
    for (size_t i = 0; i < utf8.size();) {
        size_t at = i;
        uint32_t cp;
        if (!next_code_point(utf8, &i, &cp)) {
            *why = "it is not valid UTF-8 (byte " + std::to_string(at + 1) + ")";
            return false;
        }
        int b = cp437_from_unicode(cp);
        if (b < 0) {
            char u[16];
            snprintf(u, sizeof u, "U+%04X", static_cast<unsigned>(cp));
            *why = "code page 437 has no '" + utf8.substr(at, i - at) + "' (" + u + ")";
            return false;
        }
        cp437->push_back(static_cast<char>(b));
    }
    return true;
}

std::string utf8_of_cp437(const char *cp437, size_t max)
{
    std::string out;
    char buf[CP437_UTF8_MAX];
    for (size_t i = 0; i < max && cp437[i] != '\0'; i++)
        out.append(buf, cp437_put_utf8(static_cast<uint8_t>(cp437[i]), buf));
    return out;
}

std::string upper_ascii(std::string s)
{
    for (char &c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

std::string dos_short_name(const std::string &name, const std::vector<std::string> &taken)
{
    size_t dot = name.rfind('.');
    bool has_ext = dot != std::string::npos && dot > 0;
    std::string base = dos_part(has_ext ? name.substr(0, dot) : name, DOS_NAME_BASE_MAX);
    std::string ext = has_ext ? dos_part(name.substr(dot + 1), DOS_NAME_EXT_MAX) : "";
    if (base.empty())
        base = "_";
    auto free_name = [&](const std::string &n) {
        for (const std::string &t : taken)
            if (t == n)
                return false;
        return true;
    };
    const std::string tail = ext.empty() ? "" : "." + ext;
    if (free_name(base + tail))
        return base + tail;
    for (unsigned n = 1;; n++) {
        std::string tilde = "~" + std::to_string(n);
        std::string b = base.substr(0, DOS_NAME_BASE_MAX - tilde.size()) + tilde;
        if (free_name(b + tail))
            return b + tail;
    }
}
