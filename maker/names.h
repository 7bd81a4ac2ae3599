// Names between the host and the archive: the host speaks UTF-8, member
// names and the stub's own stored name are in the PC character set (code
// page 437, platform/cp437.h); a name too long for a member can be given a
// DOS 8.3 name.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

// The name in the page. False when it is not valid UTF-8 or holds a
// character the page lacks; *why then says which, quoting it.
bool utf8_to_cp437(const std::string &utf8, std::string *cp437, std::string *why);

// A name in the page (at most max bytes, up to a NUL) as UTF-8.
std::string utf8_of_cp437(const char *cp437, size_t max);

// The name with its ASCII letters in upper case, every other byte as it is:
// how DOS names compare and how short names are made.
std::string upper_ascii(std::string s);

// A DOS 8.3 name for a name (code page 437) too long to be a member's, unique
// among taken (names in upper case): upper case, blanks and dots left out,
// '_' for what DOS forbids, the name's own start where that is free, else
// with ~N in place of its end, as DOS tools made them.
std::string dos_short_name(const std::string &name, const std::vector<std::string> &taken);
