// The stub's patch area (its layout and marker: common/format.h), through
// which sfxmake tells every self-extracting file where its archive begins
// and under which name it opens itself.
#pragma once

#include <stdint.h>

#include "common/format.h"

// The area itself, in initialised data. Tests write it to stand for a
// patched copy.
extern volatile uint8_t sfx_patch_area[PATCH_AREA_LEN];

// Read through volatile accesses: the compiler must never fold the values
// the stub was built with into the code, or a patched copy would ignore
// its patch.
uint32_t patch_archive_offset();
// Copies self_name, always NUL-terminated, into out.
void patch_self_name(char out[PATCH_NAME_LEN + 1]);
