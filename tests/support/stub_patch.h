// The patch area written as the maker writes it: into a stub image for a
// self-extracting file a test builds, or into the running stub's own area
// when the stub's code runs inside a test.
#pragma once

#include <stdint.h>

#include <string_view>

#include "common/format.h"
#include "driver/patch_area.h"

// Writes archive_offset (little-endian) and self_name (NUL-padded) into
// the PATCH_AREA_LEN bytes at `area`, which starts at the marker. A name as
// long as the whole field leaves it unterminated, as only a damaged file
// would; a longer one is cut there, never written past the area.
void write_patch_fields(uint8_t *area, uint32_t archive_offset, std::string_view self_name);

// The same into the stub's own area (sfx_patch_area), standing in for a
// patched copy.
void set_patch(uint32_t offset, const char *name);
