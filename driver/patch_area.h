// The patch area: fields in the stub's initialised data that the maker fills
// in for every self-extracting file it builds.
//
//   offset  length  content
//        0      16  PATCH_MARKER, ASCII, no NUL ("sfxstub-patch-v1")
//       16       4  archive_offset, unsigned, little-endian
//       20      13  self_name, NUL-terminated, NUL-padded, at most 12 bytes
//
// The marker occurs exactly once in the stub's file, so a maker finds the
// area by searching for it. The stub as built holds offset 0 and an all-NUL
// name.
#pragma once

#include <stdint.h>

constexpr unsigned PATCH_MARKER_LEN = 16;
constexpr unsigned PATCH_OFFSET_AT = 16;
constexpr unsigned PATCH_NAME_AT = 20;
constexpr unsigned PATCH_NAME_LEN = 13;
constexpr unsigned PATCH_AREA_LEN = PATCH_NAME_AT + PATCH_NAME_LEN;
constexpr unsigned PATCH_NAME_MAX = PATCH_NAME_LEN - 1;

// The area itself, in initialised data. Tests write it to stand for a
// patched copy.
extern volatile uint8_t sfx_patch_area[PATCH_AREA_LEN];

// Read through volatile accesses: the compiler must never fold the values
// the stub was built with into the code, or a patched copy would ignore
// its patch.
uint32_t patch_archive_offset();
// Copies self_name, always NUL-terminated, into out.
void patch_self_name(char out[PATCH_NAME_LEN + 1]);
