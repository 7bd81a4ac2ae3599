// Stands in for sfxmake's patching when the stub runs inside a test: the
// stub's own patch area is written as the maker writes it in a
// self-extracting file.
#pragma once

#include <stdint.h>

// archive_offset little-endian, self_name NUL-padded. A name as long as the
// whole field leaves it unterminated, as only a damaged file would; a longer
// one is cut there, never written past the area.
void set_patch(uint32_t offset, const char *name);
