// Names between the host and the archive: the host speaks UTF-8, member
// names and the stub's own stored name are in the PC character set (code
// page 437, platform/cp437.h).
#pragma once

#include <stddef.h>

#include <string>

// The name in the page. False when it is not valid UTF-8 or holds a
// character the page lacks; *why then says which, quoting it.
bool utf8_to_cp437(const std::string &utf8, std::string *cp437, std::string *why);

// A name in the page (at most max bytes, up to a NUL) as UTF-8.
std::string utf8_of_cp437(const char *cp437, size_t max);

// The name with its ASCII letters in upper case, every other byte as it is:
// how DOS names compare and how short names are made.
std::string upper_ascii(std::string s);
